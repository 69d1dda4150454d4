#pragma once

#include <string>
#include <string_view>

namespace sdk::games {

/// The display-name rule the game and the leaderboard server share, on ICU's Unicode data.
///
/// NameProblem takes the name as the player typed it and judges its NFC form, so a name typed
/// decomposed passes as well as one typed composed; whoever keeps an accepted name keeps
/// NormalizeName(name). The rule, in the order it is checked: valid UTF-8; not empty once
/// White_Space at its ends is trimmed; no control (Cc), format (Cf: bidi controls, zero-width
/// characters, tags), line or paragraph separator, private-use, non-character, unassigned or other
/// invisible (Default_Ignorable) code point; no White_Space at either end; 1 to 20 code points; at
/// least one character that is not a mark; at most 4 marks on one character; and ICU's spoof
/// checker at USPOOF_HIGHLY_RESTRICTIVE with its invisible-mark and mixed-digits checks.
///
/// HIGHLY_RESTRICTIVE takes any single script with the shared characters (digits, spaces,
/// punctuation, emoji): "Zoë", "Ада", "李雷", "Web Zoë 2". It also takes the mixes one writing
/// system needs (Latin with Han and kana, with Han and Hangul, with Han and Bopomofo), so
/// "Élodie 東京" passes. It refuses Latin with Cyrillic, Greek or Cherokee, where "Аdа" hides, and
/// also Latin with any other script, such as Armenian, whose "օ" passes for an "o": the looser
/// MODERATELY_RESTRICTIVE would let that one through. Look-alike names written in one script
/// are left to NameKey.
///
/// In the browser build there is no ICU: NameProblem keeps the simple rule (UTF-8, no C0/C1
/// controls, no space at either end, 1 to 20 code points), NormalizeName only trims and NameKey
/// only lowers ASCII; the server judges the rest.
///
/// All three may be called from many threads at once: they share one spoof checker, built once
/// and never changed after, which ICU allows.
///
/// Empty when `name` may be used, else one line for the player saying why not.
std::string NameProblem(std::string_view name);

/// `name` in NFC with White_Space trimmed from both ends. Invalid UTF-8 comes back with each bad
/// sequence replaced by U+FFFD (NameProblem refuses such a name).
std::string NormalizeName(std::string_view name);

/// The name's look-alike key, UTF-8: the UTS #39 confusable skeleton of its NFKC form, case-folded,
/// with runs of spaces kept as one. Two names with the same key look alike ("Ada", "ada", "Аdа"
/// with Cyrillic a, full-width "Ａｄａ"), so a board keeps one of them.
std::string NameKey(std::string_view normalisedName);

}  // namespace sdk::games
