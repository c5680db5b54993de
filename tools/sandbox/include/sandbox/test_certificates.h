#pragma once

#include <filesystem>
#include <string>

namespace vx::sandbox {

// A throw-away certificate authority and one server certificate it signed, made fresh for every
// run so no key is ever committed. The server certificate names every loopback address the
// stand-ins listen on (127.0.0.1, 127.0.0.2, ::1) and "localhost".
class TestCertificates {
public:
    static TestCertificates generate();

    const std::string& caCertificatePem() const { return caPem_; }
    const std::string& serverCertificatePem() const { return serverPem_; }
    const std::string& serverKeyPem() const { return serverKeyPem_; }

    // Writes "ca.pem", "server.pem" and "server-key.pem" (owner-only) into `dir`.
    void writeTo(const std::filesystem::path& dir) const;

private:
    TestCertificates() = default;
    std::string caPem_;
    std::string serverPem_;
    std::string serverKeyPem_;
};

} // namespace vx::sandbox
