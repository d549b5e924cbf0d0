#pragma once

#include <QString>

namespace vesk {

// The application-level log call of the client outside the account area. Callers begin the text
// with a topic in brackets by habit ("[dial] ...").
class CommonPrint {
public:
    static CommonPrint &instance();

    // "[Talmir] " + text to the console, to the log file (once the sink is initialised) and, once
    // the in-app log hook is installed, to the in-app list; the in-app entry is sanitised like the
    // file line.
    void log(const QString &text);

private:
    CommonPrint() = default;
};

// The one instance.
inline CommonPrint &commonPrint()
{
    return CommonPrint::instance();
}

} // namespace vesk
