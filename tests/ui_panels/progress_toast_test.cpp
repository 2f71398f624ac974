/*
 * Checks ProgressToast against the toast records that ToastView keeps. Each showMessage call adds
 * one toast whose style follows the integer kind, with a fixed localized title, a two-second
 * duration, a top position and no icon. showErrorMsg picks its message from a preferred string and
 * a fallback string. Toasts collect in the visible list and leave once the clock passes their
 * duration.
 */
#include "sdk/ui/progress_toast.h"
#include "panels_fixture.h"
#include "platform/uikit/toast_view.h"
#include "sdk/ui/ui_text.h"

#include <thread>

namespace corvane::testing {
namespace {

using uikit::ToastStyle;
using uikit::ToastView;

class ProgressToastTest : public PanelsTest {
  protected:
    // Reads the newest record, so each check must come after a show call in the same iteration.
    const uikit::ToastRecord& last() { return ToastView::shownToasts().back(); }
};

TEST_F(ProgressToastTest, KindsMapToStylesAndTheTitleIsTheLocalizedPrompt) {
    // Kinds 0 to 4 map to distinct styles, while 7 and -1 show that values outside that range fall
    // back to Default.
    const std::pair<long, ToastStyle> kinds[] = {
        {0, ToastStyle::Plain}, {1, ToastStyle::Success}, {2, ToastStyle::Error},    {3, ToastStyle::Warning},
        {4, ToastStyle::Info},  {7, ToastStyle::Default}, {-1, ToastStyle::Default},
    };
    for (const auto& [kind, style] : kinds) {
        SCOPED_TRACE(kind);
        ProgressToast::showMessage("登录成功", kind);
        EXPECT_EQ(last().style, style);
        EXPECT_EQ(last().title, ui::localized("提示"));
        EXPECT_EQ(last().message, "登录成功");
        EXPECT_EQ(last().duration, 2);
        EXPECT_EQ(last().position, uikit::ToastPosition::Top);
        EXPECT_FALSE(last().hasIcon);
    }
    EXPECT_EQ(ToastView::visibleToasts().size(), std::size(kinds));
    // All seven toasts are visible together, and three seconds passes the two-second duration of
    // every one, so the list empties.
    runFor(platform::seconds(3));
    EXPECT_TRUE(ToastView::visibleToasts().empty());
}

TEST_F(ProgressToastTest, ErrorMessageFallsBackWhenThePreferredOneIsEmpty) {
    // The fallback is used only when the preferred text is empty. When both are empty a toast
    // still appears, with an empty message and the Error style.
    const struct {
        const char* preferred;
        const char* fallback;
        const char* shown;
    } cases[] = {{"服务器错误", "网络错误", "服务器错误"}, {"", "网络错误", "网络错误"}, {"", "", ""}};
    for (const auto& c : cases) {
        ProgressToast::showErrorMsg(c.preferred, c.fallback);
        EXPECT_EQ(last().message, c.shown);
        EXPECT_EQ(last().style, ToastStyle::Error);
    }
}

}  // namespace
}  // namespace corvane::testing
