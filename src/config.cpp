#include "config.h"

#include "ormel/build_info.h"
#include "pages.h"
#include "permission_data.h"
#include "trusted_cert.h"

namespace ormel {

std::string_view service_host_with_port() { return build::kServiceHostWithPort; }

std::string_view host_without_port(std::string_view host_with_port) {
    if (host_with_port.starts_with('[')) {
        const auto close = host_with_port.find(']');
        return close == std::string_view::npos ? host_with_port : host_with_port.substr(0, close + 1);
    }
    return host_with_port.substr(0, host_with_port.find(':'));
}

const std::string& service_host() {
    static const std::string host(host_without_port(service_host_with_port()));
    return host;
}

const std::string& home_address() {
    static const std::string home = "https://" + std::string(service_host_with_port()) + "/ormel/login";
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
