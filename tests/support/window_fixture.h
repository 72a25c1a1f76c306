#pragma once

#include "app/paths.h"
#include "base/system_folders.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/fake_tool.h"
#include "support/isolated_test.h"
#include "ui/headless.h"

#include <optional>
#include <string>

namespace morvane::testing {

// The window in headless frames, with the apps of a source folder, some of them installed.
// Frames run at a fixed time, so that no timer fires unless a test moves it.
class WindowFixture : public IsolatedTest {
  protected:
    explicit WindowFixture(float width = 1240, float height = 820) : window(width, height) {
        fs::create_directories(trash_dir(RunScope::user()));
        app.install_dir = default_install_dir();
        app.source_dir = home() / "Dev/Morvane/Morvane Tools";
        app.last_refresh = app.last_installed_scan = now;
        app.textures.upload = [this](const unsigned char*, int width, int height) {
            ++uploads;
            return IconTexture{static_cast<std::uintptr_t>(uploads), width, height};
        };
    }

    // An app of the source, installed in the install folder (or `installed_in`) when a version
    // is given.
    void add_app(const std::string& name, const std::string& source_version,
                 std::optional<std::string> installed_version = std::nullopt,
                 const fs::path& installed_in = {}) {
        const FakeBundle bundle{.bundle_id = "com.quelbrin." + name,
                                .short_version = source_version};
        make_fake_bundle(*app.source_dir, name + ".app", bundle);
        if (installed_version) {
            FakeBundle installed = bundle;
            installed.short_version = installed_version;
            make_fake_bundle(installed_in.empty() ? app.install_dir : installed_in, name + ".app",
                             installed);
        }
    }

    // Copies wait until the test creates the returned file, so that tasks are seen running.
    fs::path gate_copies() {
        const fs::path gate = root() / "gate";
        hold_tool_until("/usr/bin/ditto", gate, root());
        return gate;
    }

    void frame() { window.frame(app, {now}); }
    bool click(const std::string& label) { return window.click(app, label, {now}); }
    bool shown(const std::string& label) const { return window.find(label).has_value(); }
    std::size_t count(const std::string& label) const {
        std::size_t n = 0;
        for (const auto& widget : ui::recorded_widgets()) {
            n += widget.label == label ? 1 : 0;
        }
        return n;
    }

    App app;
    Clock::time_point now = Clock::now();
    ui::HeadlessWindow window;
    int uploads = 0;
};

} // namespace morvane::testing
