// ScreenScale: turns the design sizes of the SDK's panel layouts (drawn for a 375-point-wide phone) into
// points on the actual screen. Every panel passes nearly every layout constant through scaled(), so results
// are cached per design value. Main thread only.
#pragma once

#include <string>
#include <unordered_map>

namespace corvane {

class ScreenScale {
  public:
    static ScreenScale& sharedScale();

    // Design value → screen value. The class form forwards to the singleton.
    static double scaled(double value);
    double scaledValue(double value);

    // Scaled values by design value printed with "%.2f"; two values that print alike share an entry.
    std::unordered_map<std::string, float> sizes;
    // Design points → screen points, fixed when the singleton is made: 4/3 on a pad, else the screen's
    // shorter side over 375.
    const double scale;

    // The factor for the device as it is now.
    static double computeScale();

    ScreenScale(const ScreenScale&) = delete;
    ScreenScale& operator=(const ScreenScale&) = delete;

  private:
    ScreenScale();
};

}  // namespace corvane
