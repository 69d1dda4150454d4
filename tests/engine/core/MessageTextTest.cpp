/*
 * Checks that text from outside can be put in a message without upsetting it. Quoted wraps the
 * text in quotes, and each byte that is a control or no part of a well-formed UTF-8 character
 * becomes one question mark, so a three-byte surrogate shows as three. Text over sixty characters
 * is cut there and ends in three dots.
 */
#include "engine/core/MessageText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using engine::MessageText;

TEST(MessageText, QuotesShortAndPrintableKeepingWellFormedCharacters) {
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "ten", "\"ten\""},
        {"empty", "", "\"\""},
        {"newline and tab", "a\nb\tc", "\"a?b?c\""},
        {"terminal escape", "\x1b[2J\x1b]0;title\x07", "\"?[2J?]0;title?\""},
        {"DEL", "a\x7f", "\"a?\""},
        {"accented letters stay", "jos\xc3\xa9 \xe2\x82\xac", "\"jos\xc3\xa9 \xe2\x82\xac\""},
        {"a C1 control written in UTF-8",
         "a\xc2\x9b"
         "31m",
         "\"a??31m\""},
        {"a lone continuation byte", "a\x80z", "\"a?z\""},
        {"a cut-off sequence", "a\xe2\x82", "\"a??\""},
        {"an overlong slash", "\xc0\xaf", "\"??\""},
        {"a surrogate", "\xed\xa0\x80", "\"???\""},
        {"exactly the most shown", std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
        {"one more", std::string(61, 'x'), "\"" + std::string(60, 'x') + "...\""},
        {"five thousand", std::string(5000, '7'), "\"" + std::string(60, '7') + "...\""},
    };
    for (const auto& c : cases) {
        // Every row meets the same assertion, so this puts the row's name in the failure.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageText::Quoted(c.text), c.shown);
    }
    // The most shown counts characters, not bytes.
    EXPECT_EQ(MessageText::Printable("\xc3\xa9\xc3\xa9\xc3\xa9", 2), "\xc3\xa9\xc3\xa9...");
}

}  // namespace
