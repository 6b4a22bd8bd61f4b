// The audio outputs: the ALSA output's recovery through a fake PCM device,
// the WAV output's pacing, header and underruns, and the stream volume.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/audio/AudioSink.h"
#include "platform/audio/AuxAudio.h"
#include "platform/audio/OpenAuxAudio.h"
#include "platform/audio/StreamGain.h"
#include "platform/common/Trace.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace platform::audio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder for one test, named by process id and a running number so that parallel processes and
// several tests in one process stay apart. The trace member gets its path before the constructor
// body makes the folder, so its file must not be needed until a line is written. It must also stay
// declared after dir, whose value it uses.
struct TempDir {
    fs::path dir = fs::temp_directory_path() /
                   ("pw-audio-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
    platform::Trace trace{(dir / "trace.txt").string()};
    TempDir() { fs::create_directories(dir); }
    ~TempDir() { fs::remove_all(dir); }
    static int& counter() {
        static int n = 0;
        return n;
    }
    // Reads what has reached the file so far; if there is no file yet, the result is empty.
    std::vector<std::string> traceLines() const {
        std::ifstream in(dir / "trace.txt");
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
};

// A PCM device that answers from a script and writes down every call.
struct FakePcm : PcmDevice {
    // The script lives outside the device because the sink takes ownership of the FakePcm, while
    // the test still wants to change answers and read the calls. It must outlive the sink, so the
    // tests declare it first.
    struct Script {
        std::deque<long> writes;  // answers of writei; empty: take everything
        std::deque<int> resumes;  // answers of resume; empty: 0
        std::deque<int> opens;    // answers of open; empty: 0
        long delay = 0;
        std::vector<std::string> calls;
        size_t framesTaken = 0;
    };
    explicit FakePcm(Script* s) : s_(s) {}
    // Answers follow ALSA's habit: 0 or more is success, a negative errno is a failure.
    int open(const std::string& device) override {
        s_->calls.push_back("open " + device);
        return next(s_->opens, 0);
    }
    long writei(const int16_t*, size_t frames) override {
        s_->calls.push_back("writei " + std::to_string(frames));
        // A scripted answer may be an error or a short count. Without one the device takes every
        // frame offered.
        long r = s_->writes.empty() ? long(frames) : next(s_->writes, 0L);
        // Errors are negative and must not be counted as frames.
        if (r > 0)
            s_->framesTaken += size_t(r);
        return r;
    }
    int wait(int) override {
        // Answers that the device is ready, so the sink goes straight on to its next writei.
        s_->calls.push_back("wait");
        return 1;
    }
    int prepare() override {
        s_->calls.push_back("prepare");
        return 0;
    }
    int resume() override {
        s_->calls.push_back("resume");
        return next(s_->resumes, 0);
    }
    long delay() override {
        s_->calls.push_back("delay");
        return s_->delay;
    }
    int drop() override {
        s_->calls.push_back("drop");
        return 0;
    }
    void close() override { s_->calls.push_back("close"); }

  private:
    // Hands out the scripted answers in order and then the default for good. A script of one
    // failure is therefore a failure followed by success.
    template <typename T>
    static T next(std::deque<T>& q, T otherwise) {
        if (q.empty())
            return otherwise;
        T v = q.front();
        q.pop_front();
        return v;
    }
    Script* s_;
};

using Calls = std::vector<std::string>;

// Each row makes the first writei fail and lists the exact calls that must follow. An underrun
// needs prepare. A suspended device is resumed, again and again while it answers EAGAIN, and
// prepared if it cannot resume (ENOSYS). A lost device is closed and opened anew, and a full one
// is waited for. Every row ends by offering the same 588 frames again, so no sound is lost.
TEST(PcmOutput, RecoversFromUnderrunSuspendAndALostDeviceWithATraceLine) {
    struct Case {
        const char* name;
        std::deque<long> writes;
        std::deque<int> resumes;
        Calls calls;        // after the open
        const char* trace;  // the audio line written
    } cases[] = {
        {"underrun",
         {-EPIPE},
         {},
         {"writei 588", "prepare", "writei 588"},
         "underrun\talsa:fake\t"},
        {"suspend",
         {-ESTRPIPE},
         {-EAGAIN, -EAGAIN, 0},
         {"writei 588", "resume", "resume", "resume", "writei 588"},
         "underrun\talsa:fake\tsuspended"},
        {"suspend without resume",
         {-ESTRPIPE},
         {-ENOSYS},
         {"writei 588", "resume", "prepare", "writei 588"},
         "underrun\talsa:fake\tsuspended"},
        {"lost device",
         {-ENODEV},
         {},
         {"writei 588", "close", "open fake", "writei 588"},
         "reopen\talsa:fake\t"},
        {"no room yet", {-EAGAIN}, {}, {"writei 588", "wait", "writei 588"}, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        FakePcm::Script s;
        s.writes = c.writes;
        s.resumes = c.resumes;
        std::string why;
        auto sink = openPcmSink(std::make_unique<FakePcm>(&s), "fake", &t.trace, &why);
        ASSERT_NE(sink, nullptr) << why;
        EXPECT_EQ(sink->name(), "alsa:fake");
        // Drops the calls made while opening, so the list starts with the write.
        s.calls.clear();
        // Two samples to a frame, left and right; 588 frames are 1/75 s at 44100 Hz.
        std::vector<int16_t> samples(588 * 2);
        // The caller sees a complete write: the recovery happens within this one call.
        EXPECT_EQ(sink->write(samples.data(), 588), 588);
        EXPECT_EQ(s.calls, c.calls);
        auto lines = t.traceLines();
        ASSERT_GE(lines.size(), 1u);
        EXPECT_EQ(lines[0], "audio\topen\talsa:fake\t");
        if (c.trace) {
            // One line for the open and one for the whole recovery, however many resume attempts
            // it took.
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], std::string("audio\t") + c.trace);
        } else {
            // A full buffer is normal operation, so waiting for room is not traced.
            EXPECT_EQ(lines.size(), 1u);
        }
        EXPECT_EQ(sink->error(), "");
    }
}

TEST(PcmOutput, ADeviceThatCannotBeOpenedAgainFailsTheWriteAndTriesOnTheNext) {
    TempDir t;
    FakePcm::Script s;
    s.writes = {-ENODEV};
    // The first open succeeds, the one after the device is lost fails, and any later one succeeds
    // because the script has run out.
    s.opens = {0, -ENOENT};
    auto sink = openPcmSink(std::make_unique<FakePcm>(&s), "fake", &t.trace, nullptr);
    ASSERT_NE(sink, nullptr);
    std::vector<int16_t> samples(100 * 2);
    // The write reports failure and does not retry without end, yet the sink stays usable for the
    // next call.
    EXPECT_EQ(sink->write(samples.data(), 100), -1);
    EXPECT_NE(sink->error(), "");
    auto lines = t.traceLines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the start is compared, as the system's reason follows it.
    EXPECT_EQ(lines[1].rfind("audio\terror\talsa:fake\treopen: ", 0), 0u) << lines[1];
    // The device is back: the next write opens it and plays.
    EXPECT_EQ(sink->write(samples.data(), 100), 100);
    EXPECT_EQ(sink->error(), "");
    EXPECT_EQ(t.traceLines().back(), "audio\treopen\talsa:fake\t");
}

TEST(PcmOutput, RunningDryAfterAFinishedPlayIsNoUnderrun) {
    TempDir t;
    FakePcm::Script s;
    auto sink = openPcmSink(std::make_unique<FakePcm>(&s), "fake", &t.trace, nullptr);
    ASSERT_NE(sink, nullptr);
    std::vector<int16_t> samples(588 * 2);
    sink->finish();
    // The first write uses up two answers, the EPIPE and the 588. The second write meets the other
    // EPIPE and then the default.
    s.writes = {-EPIPE, 588, -EPIPE};
    s.calls.clear();
    EXPECT_EQ(sink->write(samples.data(), 588), 588);
    EXPECT_EQ(s.calls, (Calls{"writei 588", "prepare", "writei 588"}));
    // Still the open line alone: after finish the device was expected to run dry, so it is
    // prepared again without a trace line.
    EXPECT_EQ(t.traceLines().size(), 1u);
    // Once play goes on, running dry is an underrun again.
    EXPECT_EQ(sink->write(samples.data(), 588), 588);
    EXPECT_EQ(t.traceLines().size(), 2u);
}

TEST(PcmOutput, DiscardDropsWhatIsQueuedAndSaysHowMuch) {
    FakePcm::Script s;
    s.delay = 4410;
    auto sink = openPcmSink(std::make_unique<FakePcm>(&s), "fake", nullptr, nullptr);
    ASSERT_NE(sink, nullptr);
    s.calls.clear();
    // At 44100 Hz these 4410 frames are a tenth of a second that was queued but not heard.
    EXPECT_EQ(sink->discard(), 4410u);
    // The order is essential: delay has to be asked before drop empties the queue, and prepare
    // readies the device for the next write.
    EXPECT_EQ(s.calls, (Calls{"delay", "drop", "prepare"}));
}

TEST(PcmOutput, OpenFailureSaysWhyAndIsTraced) {
    TempDir t;
    FakePcm::Script s;
    s.opens = {-ENOENT};
    std::string why;
    // A failed first open gives no sink at all, unlike a device lost later, and the trace gets an
    // error line in place of the open line.
    EXPECT_EQ(openPcmSink(std::make_unique<FakePcm>(&s), "nowhere", &t.trace, &why), nullptr);
    EXPECT_NE(why.find("\"nowhere\" cannot be opened"), std::string::npos) << why;
    ASSERT_EQ(t.traceLines().size(), 1u);
    EXPECT_EQ(t.traceLines()[0].rfind("audio\terror\talsa:nowhere\t", 0), 0u);
}

TEST(PcmOutput, TheRealAlsaLibraryPrintsNothingOfItsOwn) {
    std::string why;
    // ALSA by default prints its own errors to stderr. The name belongs to no device, so the
    // library has something to complain about, and the reason must arrive in why instead.
    std::string err = testsupport::stderrOf([&] {
        EXPECT_EQ(openAudioOutput("alsa:pw-no-such-pcm", 1.0, nullptr, nullptr, &why), nullptr);
    });
    EXPECT_EQ(err, "");
    EXPECT_NE(why, "");
}

// Opens the file by itself while the sink may still be writing, so it sees what another program
// would see at that moment.
std::vector<uint8_t> fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Puts the number together byte by byte, lowest first, whatever the host's byte order: 44 AC 00 00
// gives 68 + 172 * 256 = 44100. The caller makes sure that four bytes exist at the offset.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

// A clock that moves only when told to. The function it gives out shares the counter, so advance
// reaches a sink that already holds the function, and the counter lives as long as either of them.
struct ManualNow {
    std::shared_ptr<std::atomic<int64_t>> ns = std::make_shared<std::atomic<int64_t>>(0);
    NowFunction fn() const {
        return [n = ns] { return std::chrono::nanoseconds(n->load()); };
    }
    void advance(std::chrono::nanoseconds d) { *ns += d.count(); }
};

TEST(WavOutput, TheFirstWriteIsCountedAtOnceAndTheSamplesAreLittleEndian) {
    TempDir t;
    ManualNow now;
    const auto path = t.dir / "a.wav";
    auto sink = openWavFileSink(path.string(), 1.0, now.fn(), &t.trace, nullptr);
    ASSERT_NE(sink, nullptr);
    auto b = fileBytes(path);
    // The 44 bytes of header are there before any sound, with a data length of 0 at offset 40.
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(le32(b, 40), 0u);
    std::vector<int16_t> samples = {1, -2, 0x1234, -32768};
    ASSERT_EQ(sink->write(samples.data(), 2), 2);
    b = fileBytes(path);
    // Two frames of two 16-bit samples are 8 bytes after the header.
    ASSERT_EQ(b.size(), 52u);
    // The RIFF length leaves out its own first 8 bytes: 36 bytes of remaining header and 8 of
    // data.
    EXPECT_EQ(le32(b, 4), 44u);
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le32(b, 24), 44100u);
    // Bytes per second: 44100 frames of 4 bytes, 176400.
    EXPECT_EQ(le32(b, 28), 44100u * 4);
    EXPECT_EQ(le32(b, 40), 8u);
    // The bytes after the header: -2 is FFFE and is stored as FE FF, and -32768 is 8000 and is
    // stored as 00 80.
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 44, b.end()),
              (std::vector<uint8_t>{1, 0, 0xFE, 0xFF, 0x34, 0x12, 0x00, 0x80}));
    EXPECT_EQ(t.traceLines(),
              (std::vector<std::string>{"audio\topen\tfile:" + path.string() + "\t"}));
}

// After its first write the header counts the data at least once a second of
// the clock, and whenever play pauses, ends or the file closes: a reader
// always finds a whole WAV file, and most writes are one write.
TEST(WavOutput, TheHeaderCountsTheDataOnceASecondAndAtEveryStop) {
    TempDir t;
    ManualNow now;
    const auto path = t.dir / "a.wav";
    auto sink = openWavFileSink(path.string(), 1.0, now.fn(), &t.trace, nullptr);
    ASSERT_NE(sink, nullptr);
    std::vector<int16_t> sector(588 * 2, 7);
    const uint32_t sectorBytes = 588 * 4;
    // Gives the data length the header claims and the one the file really has, and checks on the
    // way that the two lengths in the header agree.
    auto counted = [&] {
        const auto b = fileBytes(path);
        EXPECT_EQ(le32(b, 4), le32(b, 40) + 36);
        return std::pair<uint32_t, size_t>(le32(b, 40), b.size() - 44);
    };
    ASSERT_EQ(sink->write(sector.data(), 588), 588);
    EXPECT_EQ(counted(), std::pair(sectorBytes, size_t(sectorBytes))) << "the first write";
    // Within the second the header stays; the file only grows.
    for (int i = 0; i < 10; ++i) {
        // Each step is one sector of sound, so ten of them stay well within the second, about 0.13
        // s.
        now.advance(std::chrono::nanoseconds(1'000'000'000 / 75));
        ASSERT_EQ(sink->write(sector.data(), 588), 588);
    }
    EXPECT_EQ(counted(), std::pair(sectorBytes, size_t(11 * sectorBytes)));
    // A second after the last header, the next write brings it up to date.
    now.advance(1s);
    ASSERT_EQ(sink->write(sector.data(), 588), 588);
    EXPECT_EQ(counted(), std::pair(12 * sectorBytes, size_t(12 * sectorBytes)));
    struct Stop {
        const char* what;
        std::function<void()> stop;
    };
    // Closing comes last because it destroys the sink that the other two stops still need.
    for (const Stop& s :
         {Stop{"pause", [&] { sink->discard(); }}, Stop{"end", [&] { sink->finish(); }},
          Stop{"close", [&] { sink.reset(); }}}) {
        SCOPED_TRACE(s.what);
        if (sink) {
            ASSERT_EQ(sink->write(sector.data(), 588), 588);
        }
        const auto [header, data] = counted();
        // The clock has not moved since the last header update, so the new sector is in the file
        // but not yet counted. Without this difference the check after the stop would prove
        // nothing.
        EXPECT_LT(header, data);
        s.stop();
        EXPECT_EQ(counted().first, counted().second);
    }
}

// A write that fails (the disk full, here a file size limit) is reported,
// and the header still counts every sample that did reach the file once the
// output stops and closes, not only those of its last once-a-second update.
TEST(WavOutput, AfterAFailedWriteTheHeaderStillCountsWhatWasWritten) {
    TempDir t;
    ManualNow now;
    const auto path = t.dir / "a.wav";
    auto sink = openWavFileSink(path.string(), 1.0, now.fn(), &t.trace, nullptr);
    ASSERT_NE(sink, nullptr);
    std::vector<int16_t> sector(588 * 2, 7);
    const uint32_t sectorBytes = 588 * 4;
    for (int i = 0; i < 4; ++i) {
        now.advance(std::chrono::nanoseconds(1'000'000'000 / 75));
        ASSERT_EQ(sink->write(sector.data(), 588), 588);
    }
    ASSERT_EQ(le32(fileBytes(path), 40), sectorBytes) << "only the first write counted yet";

    // No room past the four sectors: the next write fails.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write returns an error the sink can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit full = saved;
    // 44 + 4 * 2352 = 9452 bytes, exactly the present size of the file. Only the soft limit is
    // lowered, so it can be raised again afterwards.
    full.rlim_cur = 44 + 4 * sectorBytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    now.advance(std::chrono::nanoseconds(1'000'000'000 / 75));
    const long r = sink->write(sector.data(), 588);
    // The message is copied now because the sink is gone before it is checked.
    const std::string why = sink->error();
    // The header lies inside the limit, so it can still be rewritten although the file can no
    // longer grow.
    sink->finish();
    sink.reset();
    // The limit and the signal handler hold for the whole process, so both are put back before the
    // first check that could leave the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(r, -1);
    EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
    const auto b = fileBytes(path);
    // The failed write left no part of a sector behind.
    ASSERT_EQ(b.size(), 44u + 4 * sectorBytes);
    EXPECT_EQ(le32(b, 40), 4 * sectorBytes);
    EXPECT_EQ(le32(b, 4), 36 + 4 * sectorBytes);
}

TEST(WavOutput, IsPacedByTheClockAndCountsAMissedPeriodAsAnUnderrun) {
    TempDir t;
    ManualNow now;
    const auto path = t.dir / "a.wav";
    // Speed 2: the clock's second takes two seconds of sound.
    auto sink = openWavFileSink(path.string(), 2.0, now.fn(), &t.trace, nullptr);
    ASSERT_NE(sink, nullptr);
    std::vector<int16_t> sector(588 * 2);
    // With the clock still, a buffer's worth (16 sectors) goes in, then no more.
    int taken = 0;
    // A write with no room returns 0 at once and does not block, which ends this loop.
    while (sink->write(sector.data(), 588) == 588)
        ++taken;
    // 16 sectors are 16/75 s of sound, played in about 0.107 s of the clock at speed 2.
    EXPECT_EQ(taken, 16);
    EXPECT_EQ(sink->write(sector.data(), 588), 0);
    // 588 frames at speed 2 take 1/150 s.
    now.advance(std::chrono::nanoseconds(1'000'000'000 / 150 + 1));
    // The integer division rounds 6666666.67 ns down, so the extra nanosecond is what makes the
    // sector fully played and its room free.
    EXPECT_EQ(sink->write(sector.data(), 588), 588);
    EXPECT_EQ(sink->write(sector.data(), 588), 0);
    EXPECT_EQ(t.traceLines().size(), 1u) << "no underrun while the writer keeps up";

    // The clock runs on a second with nothing written: an underrun, and the
    // pacing starts afresh.
    now.advance(1s);
    // The second is far longer than the 0.107 s the buffer held, so it ran dry before this write
    // came.
    EXPECT_EQ(sink->write(sector.data(), 588), 588);
    auto lines = t.traceLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("audio\tunderrun\tfile:" + path.string() + "\t", 0), 0u) << lines[1];
    // With the sector just written these 15 fill the buffer again. It is back to 16 sectors, and
    // the lost second has not been saved up as extra room.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(sink->write(sector.data(), 588), 588);
    EXPECT_EQ(sink->write(sector.data(), 588), 0);

    // A discard (pause, stop) is no underrun however long the pause.
    sink->discard();
    now.advance(10s);
    EXPECT_EQ(sink->write(sector.data(), 588), 588);
    EXPECT_EQ(t.traceLines().size(), 2u);
    // So is the silence after a play that came to its end.
    sink->finish();
    now.advance(10s);
    EXPECT_EQ(sink->write(sector.data(), 588), 588);
    EXPECT_EQ(t.traceLines().size(), 2u);
    // The sectors accepted so far: 16 + 1 + 1 + 15 + 1 + 1 = 35. The refused writes added nothing
    // to the file.
    EXPECT_EQ(le32(fileBytes(path), 40), 35u * 588 * 4);

    // Interrupted (a stop on its way), writes take nothing, room or not,
    // until the stop has discarded.
    sink->interrupt();
    now.advance(10s);
    // After ten seconds there is plenty of room, so the 0 comes from the interruption alone. It is
    // also not the -1 of a failed write.
    EXPECT_EQ(sink->write(sector.data(), 588), 0);
    // The discard ends the interruption as well, or the output would stay silent after its first
    // stop.
    sink->discard();
    EXPECT_EQ(sink->write(sector.data(), 588), 588);
}

TEST(WavOutput, OutputsThatCannotBeMadeSayWhy) {
    std::string why;
    // The folder does not exist, so the form of the name is right but the file cannot be created.
    EXPECT_EQ(openAudioOutput("file:/nonexistent-dir/a.wav", 1, nullptr, nullptr, &why), nullptr);
    EXPECT_NE(why.find("/nonexistent-dir/a.wav cannot be made"), std::string::npos) << why;
    // An unknown word, the two known kinds with nothing after the colon, and an unknown kind: all
    // get the message that explains the form.
    for (const char* bad : {"speakers", "file:", "alsa:", "pulse:default"}) {
        why.clear();
        EXPECT_EQ(openAudioOutput(bad, 1, nullptr, nullptr, &why), nullptr) << bad;
        EXPECT_NE(why.find("is not \"alsa:<device>\" or \"file:<path>\""), std::string::npos)
            << why;
    }
}

TEST(StreamVolume, IsTheDefaultWithAStreamAndSharesItsWord) {
    auto gain = std::make_shared<StreamGain>();
    for (std::string spec : {"", "stream"}) {
        SCOPED_TRACE(spec);
        auto aux = openAuxAudio(spec, nullptr, gain);
        uint32_t v = 0;
        ASSERT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
        EXPECT_EQ(v, kUnityStreamWord);
        ASSERT_EQ(aux->auxSetVolume(0, 0x12345678), MMSYSERR_NOERROR);
        // The word set through the aux device arrives unchanged in the gain, because both work on
        // the same object.
        EXPECT_EQ(gain->word(), 0x12345678u);
        // Back to unity, since the next round begins by expecting it.
        gain->setWord(kUnityStreamWord);
    }
    // Another device named explicitly wins over the stream.
    auto aux = openAuxAudio("virtual", nullptr, gain);
    ASSERT_EQ(aux->auxSetVolume(0, 0), MMSYSERR_NOERROR);
    // Silencing the virtual device leaves the stream's gain alone.
    EXPECT_EQ(gain->word(), kUnityStreamWord);
}

TEST(StreamVolume, WithoutAStreamFallsBackToVirtualWithANote) {
    std::unique_ptr<AuxAudio> aux;
    // No gain is passed, so there is no stream whose volume could be set. The caller still gets a
    // working device, and the note goes to stderr.
    std::string err = testsupport::stderrOf([&] { aux = openAuxAudio("stream", nullptr); });
    ASSERT_NE(aux, nullptr);
    EXPECT_NE(err.find("does not play digitally"), std::string::npos) << err;
    uint32_t v = 0;
    ASSERT_EQ(aux->auxGetVolume(0, &v), MMSYSERR_NOERROR);
    // The virtual device starts with both 16-bit halves, one for each channel, at full.
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

// A level of 0x7FFF leaves a sample exactly as it is, and 16384 halves it. 3 at 16383 is just
// under 1.5 and gives 1, and -3 gives -1, so both signs behave alike. 0xFFFF is about double:
// 20000 would become some 40000, which does not fit 16 bits and is held at 32767 instead of
// wrapping to a negative value.
TEST(StreamVolume, ScalesEachChannelAndClipsAboveUnity) {
    struct Case {
        int16_t sample;
        uint16_t level;
        int16_t scaled;
    } cases[] = {
        {12345, 0x7FFF, 12345}, {-32768, 0x7FFF, -32768}, {12345, 0, 0},
        {10000, 16384, 5000},   {-10000, 16384, -5000},   {3, 16383, 1},
        {-3, 16383, -1},        {20000, 0xFFFF, 32767},   {-20000, 0xFFFF, -32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaleSample(c.sample, c.level), c.scaled) << c.sample << " at " << c.level;
    StreamGain gain(0x7FFF4000);  // the left channel (low word) at half, the right unchanged
    int16_t samples[] = {10000, 10000, -10000, -10000};
    // The count is in frames: 2 covers all four samples, which alternate left and right.
    gain.apply(samples, 2);
    EXPECT_EQ(samples[0], 5000);
    EXPECT_EQ(samples[1], 10000);
    EXPECT_EQ(samples[2], -5000);
    EXPECT_EQ(samples[3], -10000);
}

}  // namespace
