/*
 * Drives the on-screen tree the way a user would. Finders walk visibleViews(), which first lays
 * out pending changes and lists every shown view front-most first, and return the first match, so
 * the view on top wins when several match. Taps go to the application at a screen point and
 * succeed only when hit testing lands on the target, or on a parent that owns the touch. Alerts
 * are found at the top of the key window's presentation chain, settle() spins the main run loop
 * until animations end, and describeScreen() renders the tree as indented text.
 */
#include "platform/uikit/ui_driver.h"

#include "platform/uikit/animation.h"
#include "platform/uikit/application.h"
#include "platform/uikit/label.h"
#include "platform/uikit/window.h"

#include <cstdio>
#include <sstream>

namespace uikit::driver {
namespace {

// A hidden or nearly transparent view is skipped with its whole subtree, using the same alpha
// cut-off as hit testing. Children are walked front to back and each subtree comes before its
// parent, so a root R with subviews [A, B] yields B's subtree, then A's subtree, then R.
void collect(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>& out) {
    if (view->isHidden() || view->alpha() < 0.01) return;
    const auto& children = view->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) collect(*it, out);
    out.push_back(view);
}

// %g keeps six significant digits and drops trailing zeros: 320.0 prints as 320, 0.5 as 0.5, and
// 1234567 as 1.23457e+06.
std::string format(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Writes one line per view, indented two spaces per depth level, with the frame in its superview's
// coordinates. Subviews follow in back-to-front order, the reverse of visibleViews().
void describe(const View& view, int depth, std::ostringstream& out) {
    const Rect f = view.frame();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << view.typeName() << " (" << format(f.x())
        << ", " << format(f.y()) << ", " << format(f.width()) << ", " << format(f.height()) << ")";
    if (view.isHidden()) out << " hidden";
    if (view.alpha() < 1) out << " alpha=" << format(view.alpha());
    if (!view.accessibilityIdentifier().empty()) out << " #" << view.accessibilityIdentifier();
    const std::string text = textOf(view);
    if (!text.empty()) out << " \"" << text << "\"";
    out << "\n";
    for (const auto& child : view.subviews()) describe(*child, depth + 1, out);
}

}  // namespace

// Fails on the view or any ancestor that is hidden or nearly transparent. After that, the view's
// window must itself be unhidden and be listed among the application's windows.
bool isVisible(const View& view) {
    const View* v = &view;
    for (; v; v = v->superview().get()) {
        if (v->isHidden() || v->alpha() < 0.01) return false;
        if (!v->superview()) break;
    }
    auto w = view.window();
    if (!w || w->isHidden()) return false;
    const auto shown = Application::shared().windows();
    return std::find(shown.begin(), shown.end(), w) != shown.end();
}

// Layout runs first so frames reflect pending changes. Windows are walked last to first, so later
// windows count as in front.
std::vector<std::shared_ptr<View>> visibleViews() {
    Application::shared().layoutIfNeeded();
    std::vector<std::shared_ptr<View>> out;
    const auto windows = Application::shared().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        std::vector<std::shared_ptr<View>> inWindow;
        collect(*it, inWindow);
        // collect() lists children before parents; front-most first means the reverse of painting order.
        out.insert(out.end(), inWindow.begin(), inWindow.end());
    }
    return out;
}

std::shared_ptr<View> findView(const std::function<bool(const View&)>& match) {
    for (auto& v : visibleViews()) {
        if (match(*v)) return v;
    }
    return nullptr;
}

std::string textOf(const View& view) {
    if (auto* b = dynamic_cast<const Button*>(&view)) return b->currentTitle();
    if (auto* l = dynamic_cast<const Label*>(&view)) return l->text();
    // An empty field reports its placeholder, so finders match an empty field by its prompt.
    if (auto* f = dynamic_cast<const TextField*>(&view))
        return f->text().empty() ? f->placeholder() : f->text();
    if (auto* t = dynamic_cast<const TextView*>(&view)) return t->text();
    return {};
}

std::shared_ptr<Button> findButton(const std::string& title) {
    return std::dynamic_pointer_cast<Button>(findView([&](const View& v) {
        auto* b = dynamic_cast<const Button*>(&v);
        return b && b->currentTitle() == title;
    }));
}

std::shared_ptr<View> findText(const std::string& text) {
    auto shown = findView([&](const View& v) {
        // A button's title label is found as the button.
        if (auto parent = v.superview(); parent && dynamic_cast<const Button*>(parent.get())) return false;
        return textOf(v) == text;
    });
    // The fallback is skipped for empty text, which would otherwise match every view that has no
    // accessibility label.
    if (shown || text.empty()) return shown;
    // A button that draws its title in a label of its own (a menu entry) has no title of its own; it
    // announces the text as its accessibility label, as a screen reader reads it.
    return findView([&](const View& v) { return v.accessibilityLabel() == text; });
}

std::shared_ptr<View> findTextContaining(const std::string& fragment) {
    return findView([&](const View& v) {
        if (auto parent = v.superview(); parent && dynamic_cast<const Button*>(parent.get())) return false;
        return textOf(v).find(fragment) != std::string::npos;
    });
}

std::shared_ptr<View> findByAccessibilityId(const std::string& id) {
    return findView([&](const View& v) { return v.accessibilityIdentifier() == id; });
}

std::shared_ptr<TextField> findTextField(const std::string& text) {
    return std::dynamic_pointer_cast<TextField>(findView([&](const View& v) {
        auto* f = dynamic_cast<const TextField*>(&v);
        return f && (f->placeholder() == text || f->text() == text);
    }));
}

bool tapAt(Point p) {
    return Application::shared().tapAt(p) != nullptr;
}

// The point is the view's centre in window coordinates, offset by the window's frame origin. A hit
// on an ancestor counts only if the view and every view up to that ancestor have interaction
// disabled, so the touch really belongs to the ancestor. A hit outside the view's ancestor chain
// means the view is covered.
bool tap(const View& view) {
    Application::shared().layoutIfNeeded();
    auto w = view.window();
    if (!w) return false;
    const Rect inWindow = view.frameInWindow();
    const Point screen{w->frame().x() + inWindow.midX(), w->frame().y() + inWindow.midY()};
    auto hit = Application::shared().tapAt(screen);
    if (!hit) return false;
    if (hit->isDescendantOf(view)) return true;
    // A label or image inside a button or cell: the touch belongs to the nearest interactive ancestor.
    if (!view.isDescendantOf(*hit)) return false;
    for (auto v = &view; v && v != hit.get(); v = v->superview().get()) {
        if (v->isUserInteractionEnabled()) return false;
    }
    return true;
}

bool tapButton(const std::string& title) {
    auto b = findButton(title);
    return b && tap(*b);
}

bool tapText(const std::string& text) {
    auto v = findText(text);
    return v && tap(*v);
}

bool typeText(const std::string& text) {
    return Application::shared().typeText(text);
}

// Taps only when the field is not already first responder. Focus is checked again because the tap
// can land elsewhere and leave focus unchanged.
bool typeInto(TextField& field, const std::string& text) {
    if (!field.isFirstResponder()) tap(field);
    if (!field.isFirstResponder()) return false;
    return typeText(text);
}

std::shared_ptr<ViewController> topPresentedController() {
    auto key = Application::shared().keyWindow();
    if (!key || !key->rootViewController()) return nullptr;
    auto c = key->rootViewController();
    while (c->presentedViewController()) c = c->presentedViewController();
    return c;
}

std::shared_ptr<AlertController> visibleAlert() {
    return std::dynamic_pointer_cast<AlertController>(topPresentedController());
}

// Only the direct subviews of the alert's box are searched, after a layout pass so their frames
// are current when tapped.
bool tapAlertAction(const std::string& title) {
    auto alert = visibleAlert();
    if (!alert) return false;
    Application::shared().layoutIfNeeded();
    for (const auto& v : alert->box() ? alert->box()->subviews() : std::vector<std::shared_ptr<View>>{}) {
        auto* b = dynamic_cast<Button*>(v.get());
        if (b && b->currentTitle() == title) return tap(*b);
    }
    return false;
}

// The predicate lays out once no animation is in flight, so one last layout pass follows the final
// animation before the loop stops.
bool settle(platform::Duration limit) {
    auto& loop = platform::RunLoop::main();
    auto& app = Application::shared();
    return loop.runUntil(
        [&] {
            if (animationsInFlight()) return false;
            app.layoutIfNeeded();
            return true;
        },
        limit);
}

std::string describeScreen() {
    Application::shared().layoutIfNeeded();
    std::ostringstream out;
    for (const auto& w : Application::shared().windows()) {
        // Each window in the application's order gets a header with its level and key status, and
        // its tree is indented one level below.
        out << "level " << format(w->windowLevel()) << (w->isKeyWindow() ? " key" : "") << "\n";
        describe(*w, 1, out);
    }
    return out.str();
}

}  // namespace uikit::driver
