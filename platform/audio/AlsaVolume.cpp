// The ALSA backend: one simple mixer element's playback volume. Only that
// element is ever read or written.
#include <alsa/asoundlib.h>

#include <cctype>

#include "platform/audio/AlsaQuiet.h"
#include "platform/audio/VolumeControl.h"

namespace platform::audio {

namespace {

// A bare card number means that card's hardware control, as mixer tools take it.
std::string controlName(const std::string& card) {
    // Starting from false for an empty name keeps it from turning into "hw:". "1" becomes "hw:1",
    // while "default" and "hw:0" pass through unchanged.
    bool digits = !card.empty();
    for (char c : card)
        digits = digits && std::isdigit(static_cast<unsigned char>(c));
    return digits ? "hw:" + card : card;
}

// Owns the open mixer. The element belongs to that mixer, so elem_ is good only until the
// destructor closes it.
class AlsaVolume : public VolumeControl {
  public:
    AlsaVolume(snd_mixer_t* mixer, snd_mixer_elem_t* elem, long min, long max, bool stereo)
        : mixer_(mixer), elem_(elem), min_(min), max_(max), stereo_(stereo) {}
    ~AlsaVolume() override { snd_mixer_close(mixer_); }

    bool readWord(uint32_t* word) override {
        snd_mixer_handle_events(mixer_);  // pick up changes made by other programs
        long left = 0, right = 0;
        if (snd_mixer_selem_get_playback_volume(elem_, leftChannel(), &left) < 0)
            return false;
        if (stereo_) {
            if (snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_RIGHT, &right) < 0)
                return false;
        } else {
            // A one-channel element reports its level in both halves of the word.
            right = left;
        }
        *word = elementToLevel(left, min_, max_) |
                (static_cast<uint32_t>(elementToLevel(right, min_, max_)) << 16);
        return true;
    }

    bool writeWord(uint32_t word) override {
        // The element's steps are coarser than the word, so a level need not read back as written.
        // On a range of 0 to 31, level 32767 becomes step 15, which reads back as 31710.
        const long left = levelToElement(static_cast<uint16_t>(word & 0xFFFF), min_, max_);
        const long right = levelToElement(static_cast<uint16_t>(word >> 16), min_, max_);
        // A one-channel element takes the low word, as a mono device does.
        if (snd_mixer_selem_set_playback_volume(elem_, leftChannel(), left) < 0)
            return false;
        if (stereo_ &&
            snd_mixer_selem_set_playback_volume(elem_, SND_MIXER_SCHN_FRONT_RIGHT, right) < 0)
            return false;
        return true;
    }

  private:
    snd_mixer_selem_channel_id_t leftChannel() const {
        return stereo_ ? SND_MIXER_SCHN_FRONT_LEFT : SND_MIXER_SCHN_MONO;
    }

    snd_mixer_t* mixer_;
    snd_mixer_elem_t* elem_;
    // openAlsaVolume refuses a range with max <= min, so max_ is greater than min_ here.
    long min_, max_;
    bool stereo_;
};

}  // namespace

std::unique_ptr<VolumeControl> openAlsaVolume(const std::string& card, const std::string& element,
                                              std::string* error) {
    silenceAlsaErrors();
    // A negative rc adds ALSA's own text to the message; 0 means the refusal is ours and leaves
    // the message bare. A null error pointer is allowed.
    auto fail = [&](const std::string& what, int rc) -> std::unique_ptr<VolumeControl> {
        if (error)
            *error = what + (rc < 0 ? std::string(": ") + snd_strerror(rc) : std::string());
        return nullptr;
    };
    if (card.empty() || element.empty())
        return fail("no card or no element named", 0);

    snd_mixer_t* mixer = nullptr;
    int rc = snd_mixer_open(&mixer, 0);
    if (rc < 0)
        return fail("cannot open a mixer", rc);
    const std::string ctl = controlName(card);
    // The order matters: elements exist only once a card is attached, the simple element class is
    // registered and the mixer is loaded. The chain stops at the first failure, so rc still holds
    // that step's code.
    if ((rc = snd_mixer_attach(mixer, ctl.c_str())) < 0 ||
        (rc = snd_mixer_selem_register(mixer, nullptr, nullptr)) < 0 ||
        (rc = snd_mixer_load(mixer)) < 0) {
        // Nothing owns the mixer until AlsaVolume is built, so each failure from here on has to
        // close it by hand.
        snd_mixer_close(mixer);
        return fail("cannot open the mixer of card \"" + card + "\"", rc);
    }

    snd_mixer_selem_id_t* sid = nullptr;
    snd_mixer_selem_id_malloc(&sid);
    snd_mixer_selem_id_set_index(sid, 0);
    snd_mixer_selem_id_set_name(sid, element.c_str());
    snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
    // The id is only a search key. The element found belongs to the mixer, so freeing the id
    // leaves elem valid.
    snd_mixer_selem_id_free(sid);
    if (!elem || !snd_mixer_selem_has_playback_volume(elem)) {
        snd_mixer_close(mixer);
        return fail("card \"" + card + "\" has no playback volume named \"" + element + "\"", 0);
    }
    long min = 0, max = 0;
    if ((rc = snd_mixer_selem_get_playback_volume_range(elem, &min, &max)) < 0 || max <= min) {
        snd_mixer_close(mixer);
        return fail("element \"" + element + "\" has no usable volume range", rc);
    }
    // Both tests must pass before the right channel is used; otherwise the element is driven
    // through its mono channel alone.
    const bool stereo = !snd_mixer_selem_is_playback_mono(elem) &&
                        snd_mixer_selem_has_playback_channel(elem, SND_MIXER_SCHN_FRONT_RIGHT);
    return std::make_unique<AlsaVolume>(mixer, elem, min, max, stereo);
}

}  // namespace platform::audio
