#pragma once

#include "runtime/task.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesk {

// Whether the embedded web-view runtime (Qt WebEngine here) is there, probed once per process.
class WebView2Check {
public:
    using Probe = std::function<bool()>;

    static bool isInstalled();
    // The default probe: the Qt WebEngine Quick module among the QML imports.
    static bool probeRuntime();
    // Tests: another probe, and the cached answer forgotten.
    static void setProbeForTests(Probe probe);
};

// Readies the process for web views before the application object exists: the contexts shared between the web
// engine's threads and the window's, and OpenGL for the windows. Qt WebEngine itself is not loaded: the first web
// view's import loads it, so a start that opens none never pays for binding and initialising it.
void prepareForWebViews();
// The part of the above that lets web views start when the client runs as root.
void allowWebViewsForRoot();

// The client's own web-view environment: the user-data folder in which every web view keeps its profile.
struct WebViewEnvironment {
    QString userDataFolder;
};

// Creates the environment in the first candidate folder that works, once; never throws. The candidates are the
// user's cache folder, then the temporary folder, each with "<brand>/WebView2" under it.
Task<void> initVeskWebViewEnvironment();
const std::optional<WebViewEnvironment> &veskWebViewEnvironment();
QStringList webViewCandidateUserDataFolders();
// How an environment is made in a folder; the default creates the folder and checks that it is writable. An
// error text means the folder cannot be used.
using WebViewEnvironmentFactory = std::function<std::optional<QString>(const QString &folder)>;
void setWebViewEnvironmentFactoryForTests(WebViewEnvironmentFactory factory);
void resetWebViewEnvironmentForTests();

} // namespace vesk
