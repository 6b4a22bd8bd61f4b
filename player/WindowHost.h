#pragma once
// What the player's windows may ask of the tray host window, which owns them:
// each exists at most once and is created when first shown.
namespace player {

class WindowHost {
  public:
    virtual ~WindowHost() = default;
    // Opens the window, or brings it to the front when it is open.
    virtual void showSkipWindow() = 0;
    virtual void showVolumeWindow() = 0;
    // Closes the window with its own closing steps; false when it was not open.
    virtual bool closeSkipWindow() = 0;
    virtual bool closeVolumeWindow() = 0;
};

}  // namespace player
