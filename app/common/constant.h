#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vesk {

// Height of the window's own title header, in logical pixels.
inline constexpr double kHeaderHeight = 40.0;
// The one background blur of dialogs and sheets (sigma in both directions, mirrored edges).
inline constexpr double kCommonFilterSigma = 5.0;

inline constexpr int kSlowHandshakeDelayTimeoutMs = 12000;
inline constexpr int kDelayTimeoutMs = 5000;

// True for the core's outbounds that are not real nodes (DIRECT, REJECT...), in any letter case.
bool isPseudoOutbound(const QString &name);

// Delay-test time-out of a node type: longer for the protocols with slow handshakes.
int delayTimeoutForType(const QString &type);

// The client's URL scheme, derived from the product code name.
QString schemeFromAppNameEn();
// Name of the helper's system service.
QString appHelperService();

// The platform's text scale factor, read once.
double defaultTextScaleFactor();

// The built-in remote-configuration addresses: placeholders, undecodable entries, non-URLs and
// repeats are left out.
QStringList deobfuscateOssUrls();
QStringList deobfuscateOssUrls(const QStringList &entries, const QByteArray &key);

// base64, then XOR with the constants key, then strict UTF-8. Throws FormatException on bad input
// (and on an empty key, which cannot have encoded anything).
QString xorBase64Deobfuscate(const QString &text);
QString xorBase64Deobfuscate(const QString &text, const QByteArray &key);

// The reverse, for building obfuscated values. Throws FormatException on an empty key.
QString xorBase64Obfuscate(const QString &text, const QByteArray &key);

// Build settings shared with the panel side.
QByteArray builtinXorKey();
QByteArray builtinAltXorKey();

} // namespace vesk
