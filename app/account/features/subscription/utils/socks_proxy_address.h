#pragma once

#include "runtime/task.h"

#include <QHostAddress>
#include <QString>

namespace vesk::account {

// The SOCKS5 fallback proxy's host as an address: a literal address as it is, else the first IPv4 address of a
// lookup (the first address when there is none), within 3 s. Raises SocketException "内置代理地址解析失败: …" or
// "内置代理地址解析为空".
Task<QHostAddress> resolveSocksProxyHost(QString host);

} // namespace vesk::account
