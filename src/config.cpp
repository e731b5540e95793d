#include "config.h"

#include <stdexcept>

#include "ormel/build_info.h"
#include "pages.h"
#include "permission_data.h"
#include "trusted_cert.h"

namespace ormel {

std::optional<ServiceOrigin> parse_service_origin(std::string_view host_with_port) {
    if (host_with_port.empty()) return std::nullopt;
    const std::optional<url::Url> u = url::parse("https://" + std::string(host_with_port) + "/");
    // Anything that makes the text more than a host and a port shows in the parsed parts.
    if (!u || !u->host() || u->host()->empty() || !u->username().empty() || !u->password().empty() ||
        u->path() != "/" || u->query() || u->fragment())
        return std::nullopt;
    return ServiceOrigin{std::string(*u->host()), std::string(u->host_and_port()), *u};
}

const ServiceOrigin& service_origin() {
    static const ServiceOrigin origin = [] {
        std::optional<ServiceOrigin> parsed = parse_service_origin(build::kServiceHostWithPort);
        if (!parsed) throw std::invalid_argument("the service host is not a host with an optional port");
        return std::move(*parsed);
    }();
    return origin;
}

const std::string& service_host() { return service_origin().host; }

const std::string& home_address() {
    static const std::string home = "https://" + service_origin().host_and_port + "/ormel/login";
    return home;
}

shell::AppConfig build_config() {
    shell::AppConfig config;
    config.product_name = build::kProductName;
    config.version = build::kVersion;
    config.description = build::kDescription;
    config.package_name = build::kPackageName;
    config.identifier = build::kIdentifier;
    config.pages = embedded_pages();
    config.permissions = permission_data();
    config.content_security_policy.reset();
    config.global_bridge = true;
    config.local_origin_scheme = "http";
    config.extra_trusted_certificate_pem = demo_certificate_pem();
    config.extra_trusted_certificate_hosts = demo_certificate_hosts();
    return config;
}

}  // namespace ormel
