#include "window/game_scene.h"

#include "platform/foundation/run_loop.h"
#include "platform/uikit/layer.h"

#include <chrono>
#include <cmath>

namespace demo {
namespace {

using uikit::Color;

std::shared_ptr<uikit::GradientLayer> skyLayer() {
    auto sky = std::make_shared<uikit::GradientLayer>();
    sky->colors = {Color::rgb255(64, 132, 214), Color::rgb255(184, 222, 250)};
    return sky;
}

}  // namespace

void GameSceneController::viewDidLoad() {
    uikit::ViewController::viewDidLoad();
    const auto& root = view();
    root->layer().addSublayer(skyLayer());
    sun_ = std::make_shared<uikit::View>();
    sun_->setBackgroundColor(Color::rgb255(255, 210, 80));
    ground_ = std::make_shared<uikit::View>();
    ground_->setBackgroundColor(Color::rgb255(86, 168, 78));
    hero_ = std::make_shared<uikit::View>();
    hero_->setBackgroundColor(Color::rgb255(232, 86, 64));
    hero_->layer().cornerRadius = 10;
    hero_->layer().borderWidth = 3;
    hero_->layer().borderColor = Color::rgb255(120, 30, 20);
    titleLabel_ = std::make_shared<uikit::Label>();
    titleLabel_->setText("Corvane Demo");
    titleLabel_->setFont(uikit::Font::boldSystemFont(30));
    titleLabel_->setTextColor(Color::whiteColor());
    titleLabel_->setTextAlignment(uikit::TextAlignment::Center);
    statusLabel_ = std::make_shared<uikit::Label>();
    statusLabel_->setFont(uikit::Font::systemFont(16));
    statusLabel_->setTextColor(Color::white(0.1));
    statusLabel_->setTextAlignment(uikit::TextAlignment::Center);
    statusLabel_->setNumberOfLines(2);
    loginButton_ = std::make_shared<uikit::Button>();
    loginButton_->setTitle(kLoginTitle);
    loginButton_->setTitleColor(Color::black());
    loginButton_->setTitleColor(Color::gray(), uikit::ControlStateDisabled);
    loginButton_->titleLabel()->setFont(uikit::Font::boldSystemFont(18));
    loginButton_->setBackgroundColor(Color::rgb255(252, 205, 38));
    loginButton_->layer().cornerRadius = 22;
    loginButton_->setAccessibilityIdentifier("game.login");
    std::weak_ptr<GameSceneController> weak = selfAs<GameSceneController>();
    loginButton_->addAction(uikit::ControlEventTouchUpInside, [weak](uikit::Control&) {
        if (auto self = weak.lock(); self && self->onLogin) self->onLogin();
    });
    for (const auto& v : {sun_, ground_, hero_}) root->addSubview(v);
    root->addSubview(titleLabel_);
    root->addSubview(statusLabel_);
    root->addSubview(loginButton_);
}

void GameSceneController::viewWillLayoutSubviews() {
    uikit::ViewController::viewWillLayoutSubviews();
    const uikit::Rect b = view()->bounds();
    if (!view()->layer().sublayers().empty()) view()->layer().sublayers().front()->frame = b;
    const double groundTop = b.height() * 0.7;
    ground_->setFrame({0, groundTop, b.width(), b.height() - groundTop});
    sun_->setFrame({b.width() - 110, 70, 70, 70});
    sun_->layer().cornerRadius = 35;
    titleLabel_->setFrame({20, b.height() * 0.16, b.width() - 40, 40});
    statusLabel_->setFrame({20, b.height() * 0.16 + 48, b.width() - 40, 44});
    loginButton_->setFrame({(b.width() - 200) / 2, groundTop + 40, 200, 44});
    advanceScene();
}

void GameSceneController::advanceScene() {
    if (!hero_) return;
    const uikit::Rect b = view()->bounds();
    const double t =
        std::chrono::duration<double>(platform::RunLoop::main().now().time_since_epoch()).count();
    const double groundTop = b.height() * 0.7;
    // Runs across the screen and hops twice a second.
    const double x = std::fmod(t * 60, b.width() + 40) - 40;
    const double hop = std::fabs(std::sin(t * M_PI * 2)) * 36;
    hero_->setFrame({x, groundTop - 32 - hop, 32, 32});
}

void GameSceneController::setStatus(const std::string& text) {
    if (statusLabel_) statusLabel_->setText(text);
}

void GameSceneController::setLoginEnabled(bool enabled) {
    if (loginButton_) loginButton_->setEnabled(enabled);
}

}  // namespace demo
