#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vx::sandbox {

// A throw-away certificate authority and one server certificate it signed, made at run time so no
// key is ever committed. The server certificate names every loopback address the stand-ins listen
// on (127.0.0.1, 127.0.0.2, ::1) and "localhost". The CA's own key is never kept.
class TestCertificates {
public:
    static TestCertificates generate();
    // The set an earlier run wrote into `dir`, so that a client trusting its CA still trusts a
    // restarted backend. None when `dir` holds none (`why` stays empty) or when the set there
    // cannot serve: unreadable, not signed by its CA, or valid for less than a day (`why` says so).
    static std::optional<TestCertificates> readFrom(const std::filesystem::path& dir, std::string& why);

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
