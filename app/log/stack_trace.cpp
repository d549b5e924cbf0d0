/*
 * Walks the calling thread's stack through glibc and turns the addresses into lines of text, using
 * the module and symbol that the dynamic linker reports; builds without glibc get an empty string.
 */
#include "log/stack_trace.h"

#include <QStringList>

#if defined(__GLIBC__)
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#endif

#include <cstdlib>
#include <memory>

namespace vesk {

QString currentStackTrace(int skip)
{
#if defined(__GLIBC__)
    constexpr int maxFrames = 64;
    void *frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    QStringList lines;
    // Frame 0 is this function, so a skip of 2 starts at index 3; a negative skip counts as 0.
    for (int i = 1 + std::max(skip, 0); i < count; ++i) {
        Dl_info info{};
        QString where;
        if (dladdr(frames[i], &info) && info.dli_fname) {
            QString function;
            if (info.dli_sname) {
                int status = -1;
                // __cxa_demangle allocates with malloc, so the buffer must go back through free,
                // not delete.
                const std::unique_ptr<char, decltype(&std::free)> demangled(
                    abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
                function = QString::fromUtf8(status == 0 && demangled ? demangled.get() : info.dli_sname);
            }
            // The offset from the load base stays the same when the module is loaded at another
            // address.
            const auto offset = reinterpret_cast<quintptr>(frames[i]) - reinterpret_cast<quintptr>(info.dli_fbase);
            const QString module = QString::fromLocal8Bit(info.dli_fname).section(QLatin1Char('/'), -1);
            where = QStringLiteral("%1 (%2+0x%3)")
                        .arg(function.isEmpty() ? QStringLiteral("?") : function, module, QString::number(offset, 16));
        } else {
            where = QStringLiteral("? (0x%1)").arg(QString::number(reinterpret_cast<quintptr>(frames[i]), 16));
        }
        lines << QStringLiteral("#%1 %2").arg(lines.size()).arg(where);
    }
    return lines.join(QLatin1Char('\n'));
#else
    Q_UNUSED(skip);
    return QString();
#endif
}

} // namespace vesk
