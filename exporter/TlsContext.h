// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WebConfig.h"

#include <memory>

namespace boost::asio::ssl {
class context;
} // namespace boost::asio::ssl

// The TLS server context of `config`: its certificate chain and the key, which must match; the
// client certificate policy with the authorities that sign clients' certificates; the versions
// from min_version to max_version. Every file is read here, as a regular file of at most 1 MiB,
// the key only when other users can neither read nor write it, and an encrypted key is refused
// rather than asked a passphrase for: called again at each reload, it takes a renewed
// certificate. Throws ConfigError at the line that names the file at fault, saying what is wrong.
std::shared_ptr<boost::asio::ssl::context> MakeTlsContext(const TlsServerConfig &config);
