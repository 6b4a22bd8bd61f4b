// The Linux drive's ioctl requests, recorded and answered by a fake device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/cdrom.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioSink.h"
#include "platform/common/Trace.h"
#include "platform/mci/CdAudioService.h"
#include "platform/mci/DigitalCdDrive.h"
#include "platform/mci/LinuxCdromDrive.h"
#include "platform/mci/LinuxSectorSource.h"
#include "platform/mci/MciError.h"
#include "platform/mci/ParanoiaSectorSource.h"
#include "tests/platform/mci/CdSession.h"
#include "tests/platform/mci/RecordingSink.h"

namespace {

using mcitest::Reply;
namespace err = platform::mci::err;

// Turns minutes, seconds and frames into a count of frames at 75 to the second. These are absolute
// disc addresses, where the first track starts at 00:02:00, which is 150; 01:32:15 gives 4500 +
// 2400 + 15 = 6915.
uint32_t frames(int m, int s, int f) {
    return uint32_t(m * 4500 + s * 75 + f);
}

// Two digits for each field, as the service's replies and the log lines have them, so the expected
// strings can be compared as plain text.
std::string msf(unsigned m, unsigned s, unsigned f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", m, s, f);
    return buf;
}

// The bytes of the fake disc's audio sectors.
uint8_t sectorByte(int lba, int i) {
    // The cast keeps the sum modulo 256. Neighbouring sectors differ by 7 and neighbouring bytes
    // by 3, so data taken from one sector or one byte too far does not match.
    return static_cast<uint8_t>(lba * 7 + i * 3);
}

// A drive that answers like the hardware would and writes down every request.
class FakeCdrom : public platform::mci::CdromDevice {
  public:
    // Shared by the test and the fake through a plain pointer: the test sets the answers and reads
    // the log, the requests change the state as a drive's would. It must outlive each FakeCdrom
    // made with it.
    struct State {
        int openResult = 0;
        // Answered to CDROM_GET_CAPABILITY; a test makes that request fail through failures
        // instead.
        int capabilities = CDC_PLAY_AUDIO | CDC_OPEN_TRAY | CDC_CLOSE_TRAY;
        int driveStatus = CDS_DISC_OK;
        int firstTrack = 1, lastTrack = 3;
        // Absolute frame addresses: 150, 4650 and 6915. With the lead-out at 15915 the disc is
        // 15765 frames long, 03:30:15, and track 2 is 2265 frames long, 00:30:15.
        std::vector<uint32_t> starts = {frames(0, 2, 0), frames(1, 2, 0), frames(1, 32, 15)};
        uint32_t leadOut = frames(3, 32, 15);
        std::vector<uint8_t> controls;  // cdte_ctrl of each track; none: audio
        bool answerInLba = false;       // some drives answer TOC requests in LBA whatever is asked
        uint8_t audioStatus = CDROM_AUDIO_NO_STATUS;
        // The position the sub-channel reports, in absolute frames. It does not move by itself
        // while playing; a test sets it to show the drive further on.
        uint32_t abs = 0;
        // A request listed here is still logged, but returns its error before it can change the
        // state.
        std::map<unsigned long, int> failures;  // request -> -errno
        // Opening, closing and each ioctl add one line, written before the outcome is known, so
        // failed requests show up too.
        std::vector<std::string> log;
        // Audio reads: the next transientReadFailures reads fail with
        // readError, and so does every read that touches badLba.
        int transientReadFailures = 0;
        // The result of a failing audio read, whichever of the two causes it has.
        int readError = -EIO;
        // Counted from 0 at absolute frame 150. With -1 no read of a real sector can touch it, so
        // nothing fails.
        int badLba = -1;
        // Held while a request is answered; a test that changes the state
        // while a digital drive reads takes it too.
        std::mutex m;
    };

    // Catches two threads asking the drive for anything but audio at once:
    // the first such request from another thread than the commands' waits a
    // moment for one from the commands' thread to come in meanwhile.
    struct OverlapWatch {
        // Taken when the watch is made, so it has to be made on the thread that will send the
        // commands.
        std::thread::id commandThread = std::this_thread::get_id();
        std::mutex m;
        std::condition_variable cv;
        // While waiting is true another thread stands inside a request. waited stays true from
        // then on, so just one request is held up. overlapped is the verdict, set when the
        // commands' thread comes in during that time.
        bool waiting = false, waited = false, overlapped = false;

        // Runs at the start of a request, on the thread that makes it. Example: the reading thread
        // enters and waits; if the commands' thread enters within the half second, it finds
        // waiting true, sets overlapped and wakes the other. If it is kept out of the drive until
        // the first request is done, waiting is false again and nothing is recorded.
        void enter() {
            std::unique_lock<std::mutex> lk(m);
            if (std::this_thread::get_id() != commandThread) {
                if (waited)
                    return;
                // Both are set under the lock and before the notify, so a test sleeping in
                // waitForOtherThread finds its condition true when it wakes.
                waited = waiting = true;
                cv.notify_all();
                // The wait gives up the lock while it sleeps, which is what lets the commands'
                // thread get in and set overlapped. It ends early once that has happened.
                cv.wait_for(lk, std::chrono::milliseconds(500), [&] { return overlapped; });
                waiting = false;
            } else if (waiting) {
                overlapped = true;
                cv.notify_all();
            }
        }
        // Gives the test the moment at which another thread is inside a request. The condition is
        // checked before sleeping too, so a request already waiting counts at once; false means
        // none was seen waiting within ten seconds.
        bool waitForOtherThread() {
            std::unique_lock<std::mutex> lk(m);
            return cv.wait_for(lk, std::chrono::seconds(10), [&] { return waiting; });
        }
    };

    // Keeps both pointers without owning them; without a watch, requests are not checked for
    // overlap.
    explicit FakeCdrom(State* state, OverlapWatch* overlap = nullptr)
        : s_(state), overlap_(overlap) {}

    int open(const std::string& path, int flags) override {
        // O_RDONLY has no bit of its own to test, so the access mode is masked out and compared.
        // Any other mix of flags is logged as a question mark, which fails the test that expects
        // the exact line.
        bool nonBlockingReadOnly = (flags & O_ACCMODE) == O_RDONLY && (flags & O_NONBLOCK);
        s_->log.push_back("open " + path + (nonBlockingReadOnly ? " rdonly|nonblock" : " ?"));
        return s_->openResult;
    }
    void close() override { s_->log.push_back("close"); }

    int ioctl(unsigned long request, void* arg) override {
        // Audio reads are left out, since they may run alongside other requests. This comes before
        // the state's mutex is taken: a request held up here must not keep a test from changing
        // the state meanwhile.
        if (overlap_ && request != CDROMREADAUDIO)
            overlap_->enter();
        std::lock_guard<std::mutex> lk(s_->m);  // a digital drive reads from its own thread
        s_->log.push_back(name(request, arg));
        // Errors come back as a negative errno, the convention of this device interface, not
        // through errno itself.
        if (auto f = s_->failures.find(request); f != s_->failures.end())
            return f->second;
        switch (request) {
            case CDROM_GET_CAPABILITY:
                return s_->capabilities;
            case CDROM_DRIVE_STATUS:
                return s_->driveStatus;
            case CDROMREADTOCHDR: {
                auto* h = static_cast<cdrom_tochdr*>(arg);
                h->cdth_trk0 = uint8_t(s_->firstTrack);
                h->cdth_trk1 = uint8_t(s_->lastTrack);
                return 0;
            }
            case CDROMREADTOCENTRY: {
                auto* e = static_cast<cdrom_tocentry*>(arg);
                // The entry must be asked for in MSF, even when the answer then comes in LBA; a
                // request in any other form is refused.
                if (e->cdte_format != CDROM_MSF)
                    return -EINVAL;
                // The lead-out has a track number of its own and no place in starts. For the
                // others at() throws when a test lists fewer starts than the tracks asked for.
                uint32_t at = e->cdte_track == CDROM_LEADOUT
                                  ? s_->leadOut
                                  : s_->starts.at(e->cdte_track - s_->firstTrack);
                put(e->cdte_addr, e->cdte_format, at);
                const size_t i = e->cdte_track - s_->firstTrack;
                // The lead-out is marked as data whatever the tracks are, so code that took its
                // control bits for a track's would be found out. A track beyond the end of
                // controls counts as audio.
                e->cdte_ctrl = e->cdte_track == CDROM_LEADOUT ? CDROM_DATA_TRACK
                               : i < s_->controls.size()      ? s_->controls[i]
                                                              : 0;
                return 0;
            }
            case CDROMSUBCHNL: {
                auto* sc = static_cast<cdrom_subchnl*>(arg);
                if (sc->cdsc_format != CDROM_MSF)
                    return -EINVAL;
                sc->cdsc_audiostatus = s_->audioStatus;
                sc->cdsc_trk = 1;
                // The position goes through the same conversion as the table, so with answerInLba
                // set both come back in LBA.
                put(sc->cdsc_absaddr, sc->cdsc_format, s_->abs);
                return 0;
            }
            // Keeps the start alone; the end of the range is seen in the log line only. Reaching
            // the end has to be acted out by the test, with CDROM_AUDIO_COMPLETED.
            case CDROMPLAYMSF: {
                auto* m = static_cast<cdrom_msf*>(arg);
                s_->audioStatus = CDROM_AUDIO_PLAY;
                s_->abs = frames(m->cdmsf_min0, m->cdmsf_sec0, m->cdmsf_frame0);
                return 0;
            }
            case CDROMSTOP:
                s_->audioStatus = CDROM_AUDIO_NO_STATUS;
                s_->abs = 0;  // many drives forget the position when stopped
                return 0;
            case CDROMPAUSE:
                s_->audioStatus = CDROM_AUDIO_PAUSED;
                return 0;
            case CDROMRESUME:
                s_->audioStatus = CDROM_AUDIO_PLAY;
                return 0;
            case CDROMEJECT:
                s_->driveStatus = CDS_TRAY_OPEN;
                s_->audioStatus = CDROM_AUDIO_NO_STATUS;
                return 0;
            case CDROMCLOSETRAY:
                // Closing the tray always finds a disc in it; the test sets which one through the
                // track fields.
                s_->driveStatus = CDS_DISC_OK;
                return 0;
            case CDROMREADAUDIO: {
                auto* ra = static_cast<cdrom_read_audio*>(arg);
                if (ra->addr_format != CDROM_LBA)
                    return -EINVAL;
                // Checked before badLba and counted down on each failed read, so a read that is
                // tried often enough gets through.
                if (s_->transientReadFailures > 0) {
                    --s_->transientReadFailures;
                    return s_->readError;
                }
                // The read covers addr.lba up to but not including addr.lba + nframes. With badLba
                // 20, a read of 8 sectors from 16 fails, and so does one of the single sector 20;
                // this failure never wears off.
                if (s_->badLba >= ra->addr.lba && s_->badLba < ra->addr.lba + ra->nframes)
                    return s_->readError;
                // Splits the byte index into sector and offset: with sectors of 2352 bytes, i =
                // 2353 is byte 1 of the second sector read.
                for (int i = 0; i < ra->nframes * CD_FRAMESIZE_RAW; ++i)
                    ra->buf[i] =
                        sectorByte(ra->addr.lba + i / CD_FRAMESIZE_RAW, i % CD_FRAMESIZE_RAW);
                return 0;
            }
        }
        // The error for a request a device does not know, so a new request in the drive needs a
        // case here before it can succeed.
        return -ENOTTY;
    }

  private:
    // Writes the address in the form the drive likes and says which in format, which refers to the
    // caller's own field. The reader must go by the format it gets back: 4650 comes as 01:02:00 in
    // MSF, or as 4500 in LBA, because LBA starts 150 frames later.
    void put(cdrom_addr& a, uint8_t& format, uint32_t at) {
        if (s_->answerInLba) {
            format = CDROM_LBA;
            a.lba = int(at) - 150;
        } else {
            a.msf.minute = uint8_t(at / 4500);
            a.msf.second = uint8_t(at / 75 % 60);
            a.msf.frame = uint8_t(at % 75);
        }
    }
    // The log line of a request, with the arguments the tests compare: the track, the two ends of
    // a play, or the first sector and count of a read. It is made before the request is answered,
    // so it shows what the drive asked and not what it got.
    static std::string name(unsigned long request, void* arg) {
        switch (request) {
            case CDROM_GET_CAPABILITY:
                return "GET_CAPABILITY";
            case CDROM_DRIVE_STATUS:
                return "DRIVE_STATUS";
            case CDROMREADTOCHDR:
                return "READTOCHDR";
            case CDROMREADTOCENTRY: {
                auto t = static_cast<cdrom_tocentry*>(arg)->cdte_track;
                return "READTOCENTRY " +
                       (t == CDROM_LEADOUT ? std::string("leadout") : std::to_string(t));
            }
            case CDROMSUBCHNL:
                return "SUBCHNL";
            case CDROMPLAYMSF: {
                auto* m = static_cast<cdrom_msf*>(arg);
                return "PLAYMSF " + msf(m->cdmsf_min0, m->cdmsf_sec0, m->cdmsf_frame0) + " " +
                       msf(m->cdmsf_min1, m->cdmsf_sec1, m->cdmsf_frame1);
            }
            case CDROMSTOP:
                return "STOP";
            case CDROMPAUSE:
                return "PAUSE";
            case CDROMRESUME:
                return "RESUME";
            case CDROMEJECT:
                return "EJECT";
            case CDROMCLOSETRAY:
                return "CLOSETRAY";
            case CDROMREADAUDIO: {
                auto* ra = static_cast<cdrom_read_audio*>(arg);
                return "READAUDIO " + std::to_string(ra->addr.lba) + " x" +
                       std::to_string(ra->nframes);
            }
        }
        // Unknown requests are logged by number, so they still break a comparison of the whole
        // list.
        return "ioctl " + std::to_string(request);
    }

    State* s_;
    OverlapWatch* overlap_;
};

// Runs text commands through the whole service down to the fake device, so a test can check both
// the reply and the requests that led to it.
class LinuxDrive : public ::testing::Test {
  protected:
    // Some tests call this again in mid-test: it replaces the service by a new one on the same
    // state, which has no table of contents read yet.
    void SetUp() override {
        auto drive = std::make_unique<platform::mci::LinuxCdromDrive>(
            "/dev/sr0", std::make_unique<FakeCdrom>(&state));
        mci = platform::mci::makeCdAudioService(std::move(drive), nullptr);
    }
    Reply send(const std::string& command) { return mcitest::send(*mci, command); }
    // The requests made since the last call.
    std::vector<std::string> requests() {
        // A vector that was moved from is valid but not promised to be empty, hence the clear
        // before the next request is logged.
        auto out = std::move(state.log);
        state.log.clear();
        return out;
    }
    // Drops the requests of opening, so a test's first list starts with its own command. The
    // assertion leaves only this helper when it fails, not the test that called it.
    void openDevice() {
        ASSERT_EQ(send("open cdaudio"), (Reply{0, ""}));
        requests();
    }

    // Declared before mci and so destroyed after it: the fake inside the service points here until
    // the service is gone.
    FakeCdrom::State state;
    std::unique_ptr<platform::mci::MciService> mci;
};

using Requests = std::vector<std::string>;

// Comparing the whole list also shows that opening asks nothing about the disc; the table of
// contents is read later, when a command needs it.
TEST_F(LinuxDrive, OpensTheNodeReadOnlyWithoutBlockingAndChecksItIsACdDrive) {
    EXPECT_EQ(send("open cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(requests(), (Requests{"open /dev/sr0 rdonly|nonblock", "GET_CAPABILITY"}));
    EXPECT_EQ(send("close cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(requests(), (Requests{"close"}));
}

// A case fails either the opening itself or the capability request after it; a capabilityFailure
// of 0 leaves that request working. In each case the device must not count as open afterwards.
TEST_F(LinuxDrive, OpenFailuresGiveTheirCodeAndASentenceNamingTheNode) {
    struct Case {
        int openResult;
        int capabilityFailure;
        uint32_t code;
        const char* says;
    } table[] = {
        {-ENOENT, 0, err::kNoDrive, "No CD drive was found at /dev/sr0"},
        {-ENXIO, 0, err::kNoDrive, "No CD drive was found at /dev/sr0"},
        {-EACCES, 0, err::kCannotOpenDrive, "/dev/sr0 cannot be opened: Permission denied"},
        {0, -ENOTTY, err::kCannotOpenDrive, "/dev/sr0 is not a CD drive"},
        {0, -EIO, err::kCannotOpenDrive, "/dev/sr0 does not answer"},
    };
    for (const auto& c : table) {
        state.openResult = c.openResult;
        state.failures.clear();
        if (c.capabilityFailure)
            state.failures[CDROM_GET_CAPABILITY] = c.capabilityFailure;
        EXPECT_EQ(send("open cdaudio"), (Reply{c.code, ""})) << c.says;
        char text[256];
        // Three cases share kCannotOpenDrive but expect different sentences, so the text depends
        // on the latest failure as well as on the code, and is asked for right after it.
        ASSERT_TRUE(mci->mciGetErrorStringA(c.code, text, sizeof text));
        EXPECT_NE(std::string(text).find(c.says), std::string::npos) << text;
        EXPECT_EQ(send("status cdaudio mode"), (Reply{err::kDeviceNotOpen, ""}));
    }
}

TEST_F(LinuxDrive, ReadsTheTableOfContentsOnceInEitherAddressForm) {
    for (bool lba : {false, true}) {
        SCOPED_TRACE(lba ? "LBA" : "MSF");
        state.answerInLba = lba;
        // A new service for each address form; the old one would answer from the table it has
        // already read.
        SetUp();
        openDevice();
        EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "3"}));
        EXPECT_EQ(requests(),
                  (Requests{"DRIVE_STATUS", "READTOCHDR", "READTOCENTRY 1", "READTOCENTRY 2",
                            "READTOCENTRY 3", "READTOCENTRY leadout"}));
        EXPECT_EQ(send("status cdaudio length"), (Reply{0, "03:30:15"}));
        EXPECT_EQ(send("status cdaudio length track 2"), (Reply{0, "00:30:15"}));
        EXPECT_EQ(send("status cdaudio position track  3"), (Reply{0, "01:32:15"}));
        EXPECT_EQ(send("status cdaudio position track 4"), (Reply{err::kBadTrack, ""}));
        // Answered from the table already read, after checking the disc is still in.
        EXPECT_EQ(requests(), Requests(4, "DRIVE_STATUS"));
    }
}

// In each case the device itself opens, and the fault shows when the table is first needed: as a
// drive error, not as a wrong number of tracks.
TEST_F(LinuxDrive, RefusesATableOfContentsThatMakesNoSense) {
    struct Case {
        int first, last;
        std::vector<uint32_t> starts;
        uint32_t leadOut;
    } table[] = {
        {0, 2, {150, 4650, 6915}, 15915},  // no track 0 on a disc
        {3, 2, {150}, 15915},              // last before first
        {1, 3, {150, 6915, 4650}, 15915},  // starts going back
        {1, 3, {150, 4650, 6915}, 5000},   // lead-out inside the disc
    };
    for (const auto& c : table) {
        state.firstTrack = c.first;
        state.lastTrack = c.last;
        state.starts = c.starts;
        state.leadOut = c.leadOut;
        SetUp();
        openDevice();
        EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{err::kDriveError, ""}));
    }
}

TEST_F(LinuxDrive, PlaysExactFrameRangesAndReadsTheSubChannel) {
    openDevice();
    EXPECT_EQ(send("play cdaudio from 01:02:00 to 01:32:15"), (Reply{0, ""}));
    // Only the last request is compared, since the play first has to look at the disc.
    Requests r = requests();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "PLAYMSF 01:02:00 01:32:15");

    // 01:10:33 is frame 5283, between the starts of track 2 (4650) and track 3 (6915), so the
    // current track is 2.
    state.abs = frames(1, 10, 33);
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "playing"}));
    EXPECT_EQ(requests(), (Requests{"DRIVE_STATUS", "SUBCHNL"}));
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "01:10:33"}));
    EXPECT_EQ(send("status cdaudio current track"), (Reply{0, "2"}));

    // The drive finishes the range by itself: stopped where it was told to stop.
    state.audioStatus = CDROM_AUDIO_COMPLETED;
    // The last frame played is 6914, one before the end asked for. The expected position is the
    // end itself, 01:32:15, so it cannot come straight from the sub-channel.
    state.abs = frames(1, 32, 14);
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "01:32:15"}));
    // Later polls see no status at all and still find it there.
    state.audioStatus = CDROM_AUDIO_NO_STATUS;
    state.abs = 0;
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "01:32:15"}));
}

// A disc whose last track is data (the lead-out entry carries the data bit
// too, as drives give it): the table keeps each track's control bits, and a
// play never reaches the data track.
TEST_F(LinuxDrive, TheTableCarriesControlBitsAndPlayStopsBeforeADataTrack) {
    state.controls = {0, 0x02, CDROM_DATA_TRACK};  // audio, audio with copy permitted, data
    openDevice();
    platform::mci::Toc toc;
    {
        // The replies do not show control bits, so a second drive on the same state reads the
        // table directly.
        platform::mci::LinuxCdromDrive d("/dev/sr0", std::make_unique<FakeCdrom>(&state));
        ASSERT_EQ(d.open(), err::kNone);
        ASSERT_EQ(d.readToc(toc), err::kNone);
    }
    EXPECT_EQ(toc.control, (std::vector<uint8_t>{0, 0x02, CDROM_DATA_TRACK}));
    EXPECT_TRUE(toc.isAudio(1));
    // The copy bit alone does not make a track data; only the data bit does.
    EXPECT_TRUE(toc.isAudio(2));
    EXPECT_FALSE(toc.isAudio(3));
    // The length and the number of tracks still count it.
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "3"}));
    EXPECT_EQ(send("status cdaudio length"), (Reply{0, "03:30:15"}));
    requests();
    EXPECT_EQ(send("play cdaudio from 01:02:00"), (Reply{0, ""}));
    Requests r = requests();
    ASSERT_FALSE(r.empty());
    // No end was given, yet the range ends where track 3 starts, 01:32:15, and not at the
    // lead-out, 03:32:15.
    EXPECT_EQ(r.back(), "PLAYMSF 01:02:00 01:32:15");
    // Asked to play the data track alone: the drive stands at its end.
    EXPECT_EQ(send("play cdaudio from 01:32:15"), (Reply{0, ""}));
    for (const auto& q : requests())
        EXPECT_EQ(q.rfind("PLAYMSF", 0), std::string::npos) << q;
}

TEST_F(LinuxDrive, StopKeepsThePositionThatPlayThenGoesOnFrom) {
    openDevice();
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "00:02:00"}));  // idle: first track
    EXPECT_EQ(send("play cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(requests().back(), "PLAYMSF 00:02:00 03:32:15");
    state.abs = frames(0, 40, 2);
    EXPECT_EQ(send("stop cdaudio "), (Reply{0, ""}));
    // The order matters: the position is read before the stop, because the fake's position is 0
    // once it has stopped. That remembered 00:40:02 is what the next play starts from.
    EXPECT_EQ(requests(), (Requests{"DRIVE_STATUS", "SUBCHNL", "STOP"}));
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "00:40:02"}));
    EXPECT_EQ(send("play cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(requests().back(), "PLAYMSF 00:40:02 03:32:15");
    // A stop of a stopped drive asks nothing of the hardware but its status.
    state.audioStatus = CDROM_AUDIO_NO_STATUS;
    requests();
    send("stop cdaudio");
    send("stop cdaudio");
    for (const auto& r : requests())
        EXPECT_NE(r, "STOP");
}

// The fake knows no seek request, so the place sought must be kept by the drive's own code and
// used as the start of the next play.
TEST_F(LinuxDrive, SeekParksWithoutPlayingAndJumpToTrackPlaysFromThere) {
    openDevice();
    send("play cdaudio");
    state.abs = frames(0, 30, 0);
    EXPECT_EQ(send("stop cdaudio "), (Reply{0, ""}));
    EXPECT_EQ(send("status cdaudio position track  2"), (Reply{0, "01:02:00"}));
    EXPECT_EQ(send("seek cdaudio to 01:02:00"), (Reply{0, ""}));
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "01:02:00"}));
    EXPECT_EQ(send("play cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(requests().back(), "PLAYMSF 01:02:00 03:32:15");
    // Seeking a playing drive stops it.
    EXPECT_EQ(send("seek cdaudio to start"), (Reply{0, ""}));
    EXPECT_EQ(requests().back(), "STOP");
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "stopped"}));
    EXPECT_EQ(send("status cdaudio position"), (Reply{0, "00:02:00"}));
}

TEST_F(LinuxDrive, PausesAndResumesAPlayingDrive) {
    openDevice();
    send("play cdaudio");
    requests();
    EXPECT_EQ(send("pause cdaudio"), (Reply{0, ""}));
    EXPECT_EQ(requests(), (Requests{"DRIVE_STATUS", "SUBCHNL", "PAUSE"}));
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "paused"}));
    EXPECT_EQ(send("resume cdaudio"), (Reply{0, ""}));
    // The drive goes on with RESUME; a new PLAYMSF as the last request would mean the range had
    // been started afresh.
    EXPECT_EQ(requests().back(), "RESUME");
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "playing"}));
}

// The table read before the tray opened must not be used again, neither while it is open nor for
// the disc put in later.
TEST_F(LinuxDrive, EjectAndCloseMoveTheTrayAndTheDiscIsReadAgain) {
    openDevice();
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "3"}));
    EXPECT_EQ(send("set cdaudio door open"), (Reply{0, ""}));
    EXPECT_EQ(requests().back(), "EJECT");
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "open"}));
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{err::kNoDisc, ""}));
    EXPECT_EQ(send("play cdaudio"), (Reply{err::kNoDisc, ""}));

    state.lastTrack = 1;
    state.starts = {150};
    // 40:02:00 less the start at 00:02:00 gives the 40:00:00 expected below.
    state.leadOut = frames(40, 2, 0);
    EXPECT_EQ(send("set cdaudio door closed"), (Reply{0, ""}));
    EXPECT_EQ(requests().back(), "CLOSETRAY");
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{0, "1"}));
    EXPECT_EQ(send("status cdaudio length"), (Reply{0, "40:00:00"}));
}

TEST_F(LinuxDrive, ReportsNoDiscAndDriveErrors) {
    openDevice();
    const struct {
        int driveStatus;
        const char* mode;
    } statuses[] = {{CDS_NO_DISC, "not ready"},
                    {CDS_DRIVE_NOT_READY, "not ready"},
                    {CDS_TRAY_OPEN, "open"},
                    {CDS_DISC_OK, "stopped"},
                    {CDS_NO_INFO, "stopped"}};
    // With a disc in, or with no information from the drive, the audio status decides; it is
    // CDROM_AUDIO_NO_STATUS here, which reads as stopped.
    for (const auto& s : statuses) {
        state.driveStatus = s.driveStatus;
        EXPECT_EQ(send("status cdaudio mode"), (Reply{0, s.mode})) << s.driveStatus;
    }
    state.driveStatus = CDS_NO_DISC;
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{err::kNoDisc, ""}));
    EXPECT_EQ(send("status cdaudio length"), (Reply{err::kNoDisc, ""}));
    EXPECT_EQ(send("status cdaudio media present"), (Reply{0, "false"}));

    state.driveStatus = CDS_DISC_OK;
    state.failures[CDROMSUBCHNL] = -EIO;
    EXPECT_EQ(send("status cdaudio mode"), (Reply{err::kDriveError, ""}));
    // Each assignment replaces the whole map, so just one request fails at a time. A missing disc
    // is no drive error: the mode is still answered, as not ready.
    state.failures = {{CDROMSUBCHNL, -ENOMEDIUM}};
    EXPECT_EQ(send("status cdaudio mode"), (Reply{0, "not ready"}));
    state.failures = {{CDROMPLAYMSF, -EIO}};
    EXPECT_EQ(send("play cdaudio"), (Reply{err::kDriveError, ""}));
    state.failures = {{CDROMEJECT, -EBUSY}};
    EXPECT_EQ(send("set cdaudio door open"), (Reply{err::kDriveError, ""}));
    state.failures = {{CDROMREADTOCHDR, -EIO}};
    // The failure can show only if the header is asked for again, so a table read for the play
    // above must no longer be in use at this point.
    EXPECT_EQ(send("status cdaudio number of tracks"), (Reply{err::kDriveError, ""}));
}

// A read gets three tries in all: with two passing failures the third try succeeds, with three or
// more the drive gives up. A missing disc is reported at once, since trying again cannot help.
TEST(LinuxDriveAudio, ReadsSectorsWithReadAudioAndTriesAFailingReadAgain) {
    struct Case {
        int transient;
        int error;
        uint32_t code;
        size_t requests;
    } cases[] = {
        {0, -EIO, err::kNone, 1},         {2, -EIO, err::kNone, 3},
        {3, -EIO, err::kDriveError, 3},   {5, -EIO, err::kDriveError, 3},
        {1, -ENOMEDIUM, err::kNoDisc, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transient);
        FakeCdrom::State state;
        platform::mci::LinuxCdromDrive drive("/dev/sr0", std::make_unique<FakeCdrom>(&state));
        ASSERT_EQ(drive.open(), err::kNone);
        state.log.clear();
        state.transientReadFailures = c.transient;
        state.readError = c.error;
        std::vector<uint8_t> buf(3 * CD_FRAMESIZE_RAW);
        // The address is absolute: 00:03:00 is frame 225, which is LBA 75 in the log. The three
        // sectors are asked for in one request, and each further try repeats it unchanged.
        EXPECT_EQ(drive.readAudio(frames(0, 3, 0), 3, buf.data()), c.code);
        EXPECT_EQ(state.log, std::vector<std::string>(c.requests, "READAUDIO 75 x3"));
        if (c.code == err::kNone) {
            // One flag for all 7056 bytes, so a mismatch gives one failure and not thousands.
            bool same = true;
            for (size_t i = 0; i < buf.size(); ++i)
                same = same && buf[i] == sectorByte(75 + int(i / CD_FRAMESIZE_RAW),
                                                    int(i % CD_FRAMESIZE_RAW));
            EXPECT_TRUE(same);
        }
    }
}

// Plays LBA 0 to 74 into a WAV file with sector 20 unreadable: the 20 sectors before it must
// arrive whole, and the play must end there with a line in the trace.
TEST(LinuxDriveAudio, DigitalPlayStopsAtTheFirstSectorThatCannotBeRead) {
    mcitest::TempFile dir("out.wav");
    const std::string folder = std::filesystem::path(dir.path()).parent_path().string();
    platform::Trace trace(folder + "/trace.txt");
    FakeCdrom::State state;
    state.badLba = 20;
    // Shared with the sink's callback below, so time passes for the sink only as the loop moves
    // this clock on.
    auto clock = std::make_shared<platform::mci::ManualClock>();
    std::string why;
    std::shared_ptr<platform::audio::AudioSink> sink = platform::audio::openWavFileSink(
        dir.path(), 1.0, [clock] { return clock->now(); }, &trace, &why);
    ASSERT_NE(sink, nullptr) << why;
    auto source = std::make_shared<platform::mci::LinuxSectorSource>(
        std::make_unique<platform::mci::LinuxCdromDrive>("/dev/sr0",
                                                         std::make_unique<FakeCdrom>(&state)));
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, &trace), &trace);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio from 00:02:00 to 00:03:00"), (Reply{0, ""}));
    // Each round moves the sink's clock by 50 ms but sleeps only 1 ms, which gives the reading
    // thread time to run. The limit of 2000 rounds ends the test if the play never stops.
    for (int i = 0; i < 2000 && mcitest::send(*mci, "status cdaudio mode").text == "playing"; ++i) {
        clock->advance(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "stopped"}));
    // Sector 20 is absolute frame 170, 00:02:20: the position is that of the first sector not
    // played.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio position"), (Reply{0, "00:02:20"}));

    // The status requests of the loop are left out, since their number depends on timing.
    std::vector<std::string> reads;
    for (const auto& r : state.log)
        if (r.rfind("READAUDIO", 0) == 0)
            reads.push_back(r);
    // Reads go by eight sectors. The block from 16 holds sector 20 and fails its three tries, then
    // its sectors are read one at a time: 16 to 19 succeed, 20 fails three times, and nothing
    // after it is asked for.
    EXPECT_EQ(reads,
              (std::vector<std::string>{"READAUDIO 0 x8", "READAUDIO 8 x8", "READAUDIO 16 x8",
                                        "READAUDIO 16 x8", "READAUDIO 16 x8", "READAUDIO 16 x1",
                                        "READAUDIO 17 x1", "READAUDIO 18 x1", "READAUDIO 19 x1",
                                        "READAUDIO 20 x1", "READAUDIO 20 x1", "READAUDIO 20 x1"}));

    std::ifstream wav(dir.path(), std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), {});
    // A header of 44 bytes and 20 whole sectors, so nothing of the failed sector was written, not
    // even silence.
    ASSERT_EQ(bytes.size(), 44u + 20 * CD_FRAMESIZE_RAW);
    bool same = true;
    for (size_t i = 0; i + 44 < bytes.size(); ++i)
        same = same &&
               bytes[44 + i] == sectorByte(int(i / CD_FRAMESIZE_RAW), int(i % CD_FRAMESIZE_RAW));
    EXPECT_TRUE(same);
    std::ifstream t(folder + "/trace.txt");
    std::string text((std::istreambuf_iterator<char>(t)), {});
    EXPECT_NE(text.find("audio\terror\tfile:" + dir.path() +
                        "\treading the disc failed at frame 170; play stopped there"),
              std::string::npos)
        << text;
}

// Error-corrected reads ask for the table of contents on the reading thread
// before each read, while the player's thread asks the same drive for its
// status: the drive's calls other than its audio reads must never run on two
// threads at once (both forget the disc when the tray opens at the drive).
TEST(LinuxDriveAudio, ErrorCorrectedReadsNeverAskTheDriveAlongsideTheCommands) {
    FakeCdrom::State state;
    // This and the state are declared before the service, so they are still there while it is
    // taken down and its reading thread may yet use them.
    FakeCdrom::OverlapWatch overlap;
    auto sink = std::make_shared<mcitest::RecordingSink>();
    sink->held = true;
    platform::mci::ParanoiaSectorSource::Options o;
    o.mode = platform::mci::ReadMode::kFast;
    auto source = std::make_shared<platform::mci::ParanoiaSectorSource>(
        std::make_shared<platform::mci::LinuxSectorSource>(
            std::make_unique<platform::mci::LinuxCdromDrive>(
                "/dev/sr0", std::make_unique<FakeCdrom>(&state, &overlap))),
        nullptr, o, nullptr);
    auto mci = platform::mci::makeCdAudioService(
        std::make_unique<platform::mci::DigitalCdDrive>(source, sink, nullptr, nullptr), nullptr);
    ASSERT_EQ(mcitest::send(*mci, "open cdaudio"), (Reply{0, ""}));
    ASSERT_EQ(mcitest::send(*mci, "play cdaudio"), (Reply{0, ""}));
    // From here the reading thread is known to be inside a request, which it does not leave for up
    // to half a second; the status command below falls into that time.
    ASSERT_TRUE(overlap.waitForOtherThread());
    {
        // The lock is given back before the command is sent: the fake takes the same mutex to
        // answer it and would otherwise wait for ever.
        std::lock_guard<std::mutex> lk(state.m);
        state.driveStatus = CDS_TRAY_OPEN;
    }
    // If the calls are kept apart, this one waits until the reading thread is out of the drive and
    // then sees the open tray. If they are not, it enters at once and sets overlapped.
    EXPECT_EQ(mcitest::send(*mci, "status cdaudio mode"), (Reply{0, "open"}));
    std::lock_guard<std::mutex> lk(overlap.m);
    EXPECT_FALSE(overlap.overlapped)
        << "the reading thread and the commands' thread were inside the drive at once";
}

}  // namespace
