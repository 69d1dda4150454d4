// Synthesises the game's sound effects as 16-bit PCM mono WAV files, at build time.
//
//   sfxgen OUTPUT_DIR
//
// Writes merge.wav, maxMerge.wav, combo1.wav, combo2.wav, combo3.wav, gameover.wav, click.wav,
// land.wav and the looping music track music.wav into OUTPUT_DIR (made if missing). The output
// depends on nothing but this file: no clock, no random device, so every build writes the same
// bytes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Every effect is scaled to this peak: loud enough, with headroom so nothing clips when the
// mixer adds a few of them up.
constexpr double kPeak = 0.7;
// Every effect fades in and out over at least this long, so it starts and ends at zero.
constexpr double kEdgeSeconds = 0.003;

using Samples = std::vector<double>;

Samples Silence(double seconds) {
    return Samples(static_cast<std::size_t>(std::lround(seconds * kSampleRate)), 0.0);
}

double SecondsAt(std::size_t index) {
    return static_cast<double>(index) / kSampleRate;
}

// A plucked shape: a short smooth rise, then an exponential fall with `decay` seconds to 1/e.
double Pluck(double t, double attack, double decay) {
    if (t < 0.0) return 0.0;
    if (t < attack) {
        double x = t / attack;
        return x * x * (3.0 - 2.0 * x);
    }
    return std::exp(-(t - attack) / decay);
}

// A tone whose frequency moves exponentially from `from` to `to` over `glide` seconds; the
// phase is integrated so the pitch bend has no jumps. Partials are (multiple, level) pairs.
struct Partial {
    double multiple;
    double level;
};

void AddTone(Samples& out, double start, double seconds, double from, double to, double glide,
             double attack, double decay, double gain, const std::vector<Partial>& partials) {
    const std::size_t first = static_cast<std::size_t>(std::lround(start * kSampleRate));
    const std::size_t count = static_cast<std::size_t>(std::lround(seconds * kSampleRate));
    double phase = 0.0;
    for (std::size_t i = 0; i < count && first + i < out.size(); ++i) {
        const double t = SecondsAt(i);
        const double progress = glide > 0.0 ? std::min(t / glide, 1.0) : 1.0;
        const double frequency = from * std::pow(to / from, progress);
        double wave = 0.0;
        for (const Partial& p : partials) {
            // Partials above the Nyquist frequency would fold back as noise.
            if (frequency * p.multiple < kSampleRate * 0.45)
                wave += p.level * std::sin(p.multiple * phase);
        }
        out[first + i] += gain * Pluck(t, attack, decay) * wave;
        phase += kTwoPi * frequency / kSampleRate;
        if (phase > kTwoPi * 64.0) phase -= kTwoPi * 64.0;
    }
}

// Fades both ends to zero and scales the loudest sample to kPeak.
void Finish(Samples& out) {
    const std::size_t edge = static_cast<std::size_t>(kEdgeSeconds * kSampleRate);
    for (std::size_t i = 0; i < edge && i < out.size(); ++i) {
        const double x = static_cast<double>(i) / edge;
        const double fade = x * x * (3.0 - 2.0 * x);
        out[i] *= fade;
        out[out.size() - 1 - i] *= fade;
    }
    if (!out.empty()) {
        out.front() = 0.0;
        out.back() = 0.0;
    }
    double loudest = 0.0;
    for (double s : out)
        loudest = std::max(loudest, std::abs(s));
    if (loudest > 0.0) {
        for (double& s : out)
            s *= kPeak / loudest;
    }
}

double Note(int semitonesFromA4) {
    return 440.0 * std::pow(2.0, semitonesFromA4 / 12.0);
}

// A round, rising bloop: a sine that bends up a fifth, with a soft octave on top.
Samples Merge() {
    Samples out = Silence(0.2);
    AddTone(out, 0.0, 0.2, Note(-2), Note(5), 0.06, 0.004, 0.045, 1.0, {{1.0, 1.0}, {2.0, 0.18}});
    Finish(out);
    return out;
}

// A bright chime: a rising major arpeggio of bell tones that ring over each other.
Samples MaxMerge() {
    Samples out = Silence(0.8);
    const int notes[] = {15, 19, 22, 27};  // C6 E6 G6 C7
    const std::vector<Partial> bell = {{1.0, 1.0}, {2.0, 0.35}, {3.01, 0.15}, {4.2, 0.06}};
    double start = 0.0;
    for (int note : notes) {
        const double frequency = Note(note);
        AddTone(out, start, 0.8 - start, frequency, frequency, 0.0, 0.003, 0.16, 1.0, bell);
        start += 0.085;
    }
    Finish(out);
    return out;
}

// Two quick rising blips; each level of combo sits higher and has more harmonics.
Samples Combo(int level) {
    Samples out = Silence(0.3);
    const double base = Note(3 + 4 * (level - 1));  // C5, E5, G#5
    std::vector<Partial> partials;
    for (int h = 1; h <= level + 1; ++h)
        partials.push_back({static_cast<double>(2 * h - 1), 1.0 / (2 * h - 1)});
    AddTone(out, 0.0, 0.13, base, base * 1.12, 0.05, 0.003, 0.04, 1.0, partials);
    AddTone(out, 0.11, 0.19, base * 1.5, base * 1.68, 0.05, 0.003, 0.05, 1.0, partials);
    Finish(out);
    return out;
}

// A sad slide down two octaves, with a slow wobble, that fades out at the end.
Samples GameOver() {
    Samples out = Silence(1.2);
    const double from = Note(0);
    const double to = Note(-24);
    double phase = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = SecondsAt(i);
        const double progress = t / 1.2;
        const double wobble = 1.0 + 0.015 * std::sin(kTwoPi * 5.0 * t);
        const double frequency = from * std::pow(to / from, progress) * wobble;
        const double attack = std::min(t / 0.02, 1.0);
        const double release = std::min((1.2 - t) / 0.35, 1.0);
        const double wave =
            std::sin(phase) + 0.3 * std::sin(2.0 * phase) + 0.12 * std::sin(3.0 * phase);
        out[i] = attack * release * release * wave;
        phase += kTwoPi * frequency / kSampleRate;
    }
    Finish(out);
    return out;
}

// A crisp tick: a very short high tone over a burst of noise, both gone within milliseconds.
Samples Click() {
    Samples out = Silence(0.05);
    AddTone(out, 0.0, 0.05, 2400.0, 1800.0, 0.01, 0.0008, 0.006, 1.0, {{1.0, 1.0}, {2.0, 0.3}});
    // A fixed linear congruential generator: the same noise on every machine.
    std::uint32_t state = 0x2545F491u;
    double previous = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double white =
            static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        // A first difference tilts the noise towards the treble: a tick, not a hiss.
        const double bright = white - previous;
        previous = white;
        out[i] += 0.35 * Pluck(SecondsAt(i), 0.0005, 0.004) * bright;
    }
    Finish(out);
    return out;
}

// A soft knock: a low thump that drops in pitch, over a touch of dull noise, gone in a blink.
// Played quietly or loudly by how hard the ball lands, so it is made at full strength here.
Samples Land() {
    Samples out = Silence(0.16);
    AddTone(out, 0.0, 0.16, 190.0, 95.0, 0.05, 0.002, 0.035, 1.0, {{1.0, 1.0}, {2.0, 0.25}});
    std::uint32_t state = 0x9E3779B9u;
    double smooth = 0.0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const double white =
            static_cast<double>(state >> 8) / static_cast<double>(1u << 24) * 2.0 - 1.0;
        // A one-pole low-pass: a woody thud, no hiss.
        smooth += 0.12 * (white - smooth);
        out[i] += 0.9 * Pluck(SecondsAt(i), 0.001, 0.012) * smooth;
    }
    Finish(out);
    return out;
}

// The music: a calm eight-bar loop of soft chords, a slow arpeggio and a bass, written at a
// lower rate (mono, 22050 Hz) to keep the file small. It loops without a seam: every note is
// written around the loop (a tail that runs past the end carries on at the start), so the
// waveform is continuous across the joint whatever the pitches.
constexpr int kMusicRate = 22050;
constexpr double kMusicBeat = 0.625;  // 96 beats a minute
constexpr int kMusicBeats = 32;       // eight bars of four: 20 s
// Quiet under the effects (kPeak), which must stay clear over it.
constexpr double kMusicPeak = 0.22;

// Adds a note that starts at `start` seconds into the loop, lasts `seconds` and wraps around
// its end. The envelope rises from zero and falls back to zero, so the note has no click.
void AddLoopNote(Samples& out, double start, double seconds, double frequency, double attack,
                 double decay, double gain, const std::vector<Partial>& partials) {
    const std::size_t size = out.size();
    const std::size_t first = static_cast<std::size_t>(std::lround(start * kMusicRate));
    const std::size_t count = static_cast<std::size_t>(std::lround(seconds * kMusicRate));
    // The last 30 ms close the note smoothly, whatever is left of its decay.
    const double release = 0.03;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kMusicRate;
        double envelope = Pluck(t, attack, decay);
        const double left = seconds - t;
        if (left < release) {
            const double x = left / release;
            envelope *= x * x * (3.0 - 2.0 * x);
        }
        double wave = 0.0;
        for (const Partial& p : partials)
            wave += p.level * std::sin(kTwoPi * frequency * p.multiple * t);
        out[(first + i) % size] += gain * envelope * wave;
    }
}

Samples Music() {
    Samples out(static_cast<std::size_t>(std::lround(kMusicBeats * kMusicBeat * kMusicRate)), 0.0);
    // Two bars each: Cmaj7, Am7, Fmaj7, G6, as semitones from A4.
    const int chords[4][4] = {
        {-9, -5, -2, 2}, {-12, -9, -5, -2}, {-16, -12, -9, -5}, {-14, -10, -7, -5}};
    const int roots[4] = {-33, -36, -40, -38};
    const std::vector<Partial> soft = {{1.0, 1.0}, {2.0, 0.12}};
    const std::vector<Partial> pad = {{1.0, 1.0}, {2.0, 0.06}, {3.0, 0.02}};
    const std::vector<Partial> bass = {{1.0, 1.0}, {2.0, 0.3}};
    // The arpeggio's order through the four chord tones, one note a beat.
    const int pattern[8] = {0, 1, 2, 3, 2, 1, 3, 1};
    for (int chord = 0; chord < 4; ++chord) {
        const double chordStart = chord * 8 * kMusicBeat;
        for (int tone = 0; tone < 4; ++tone) {
            // The pad swells in and out over its two bars, overlapping the next chord a little.
            AddLoopNote(out, chordStart, 8 * kMusicBeat + 0.6, Note(chords[chord][tone]), 1.2, 4.0,
                        0.16, pad);
        }
        for (int beat = 0; beat < 8; ++beat) {
            const int semitones = chords[chord][pattern[beat]] + 12;
            AddLoopNote(out, chordStart + beat * kMusicBeat, 1.6, Note(semitones), 0.008, 0.45,
                        0.34, soft);
        }
        for (int bar = 0; bar < 2; ++bar) {
            AddLoopNote(out, chordStart + bar * 4 * kMusicBeat, 2.4, Note(roots[chord] + 12), 0.02,
                        0.9, 0.5, bass);
        }
    }
    double loudest = 0.0;
    for (double s : out)
        loudest = std::max(loudest, std::abs(s));
    if (loudest > 0.0) {
        for (double& s : out)
            s *= kMusicPeak / loudest;
    }
    return out;
}

void PutLittleEndian(std::string& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFFu));
}

bool WriteWav(const std::filesystem::path& file, const Samples& samples, int rate) {
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::string bytes;
    bytes.reserve(44 + dataBytes);
    bytes += "RIFF";
    PutLittleEndian(bytes, 36 + dataBytes, 4);
    bytes += "WAVEfmt ";
    PutLittleEndian(bytes, 16, 4);                                    // format chunk size
    PutLittleEndian(bytes, 1, 2);                                     // PCM
    PutLittleEndian(bytes, 1, 2);                                     // mono
    PutLittleEndian(bytes, static_cast<std::uint32_t>(rate), 4);      // frames per second
    PutLittleEndian(bytes, static_cast<std::uint32_t>(rate) * 2, 4);  // bytes per second
    PutLittleEndian(bytes, 2, 2);                                     // bytes per frame
    PutLittleEndian(bytes, 16, 2);                                    // bits per sample
    bytes += "data";
    PutLittleEndian(bytes, dataBytes, 4);
    for (double s : samples) {
        const long value = std::lround(std::clamp(s, -1.0, 1.0) * 32767.0);
        PutLittleEndian(bytes,
                        static_cast<std::uint32_t>(static_cast<std::int16_t>(value)) & 0xFFFFu, 2);
    }

    // Written beside the target and renamed, so an interrupted build leaves no half file.
    std::filesystem::path partial = file;
    partial += ".partial";
    {
        std::ofstream stream(partial, std::ios::binary | std::ios::trunc);
        stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!stream.flush()) {
            std::fprintf(stderr, "sfxgen: cannot write %s\n", partial.string().c_str());
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) {
        std::fprintf(stderr, "sfxgen: cannot rename %s to %s: %s\n", partial.string().c_str(),
                     file.string().c_str(), error.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sfxgen OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path directory = argv[1];
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::fprintf(stderr, "sfxgen: cannot make %s: %s\n", directory.string().c_str(),
                     error.message().c_str());
        return 1;
    }

    struct Effect {
        const char* name;
        Samples samples;
        int rate = kSampleRate;
    };
    const Effect effects[] = {
        {"merge", Merge()},   {"maxMerge", MaxMerge()}, {"combo1", Combo(1)},
        {"combo2", Combo(2)}, {"combo3", Combo(3)},     {"gameover", GameOver()},
        {"click", Click()},   {"land", Land()},         {"music", Music(), kMusicRate},
    };
    for (const Effect& effect : effects) {
        if (!WriteWav(directory / (std::string(effect.name) + ".wav"), effect.samples, effect.rate))
            return 1;
    }
    return 0;
}
