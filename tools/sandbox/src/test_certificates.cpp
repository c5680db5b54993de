/*
 * Creates, saves and reloads a small certificate set for a local TLS server: a self-signed CA, a
 * server certificate signed by it, and the server's private key, all kept as PEM text. Generating
 * throws on failure, while reading returns nothing and explains why, so a caller can fall back to
 * a new set. A reloaded set is accepted only if its parts belong together and stay valid for
 * another day. The OpenSSL objects live in owning pointers and are freed on every path, exceptions
 * included.
 */
#include "sandbox/test_certificates.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "bounded_input/bounded_file.h"

namespace vx::sandbox {
namespace {

struct PkeyFree { void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); } };
struct X509Free { void operator()(X509* p) const { X509_free(p); } };
struct BioFree { void operator()(BIO* p) const { BIO_free(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

Pkey newKey() {
    Pkey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation failed");
    return key;
}

// The issuer is passed because the authority key identifier is copied from the issuer's subject
// key identifier. For a self-signed certificate both arguments are the same.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "bad extension");
    X509_add_ext(cert, ext, -1);
    // X509_add_ext stores a copy, so this one remains ours to free.
    X509_EXTENSION_free(ext);
}

// Returns an unfinished certificate: the caller still has to set the issuer, add the extensions
// and sign it.
Cert newCertificate(const char* commonName, long serial, EVP_PKEY* key) {
    Cert cert(X509_new());
    check(cert != nullptr, "out of memory");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates a client whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Veltrix sandbox"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    return cert;
}

std::string certificatePem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM encoding failed");
    char* data = nullptr;
    // The data pointer belongs to the BIO, so the text is copied into a string before the BIO is
    // freed on return.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string keyPem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM encoding failed");
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

void writeFile(const std::filesystem::path& path, const std::string& text,
               std::filesystem::perms perms) {
    // Restrict before the content goes in, so the key is never readable by others.
    { std::ofstream create(path, std::ios::binary | std::ios::trunc); check(create.good(), "cannot write certificate file"); }
    std::filesystem::permissions(path, perms);
    // Truncating an existing file keeps its permissions, so those set above still apply while the
    // content is written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    check(out.good(), "cannot write certificate file");
}

// Far more than a certificate or a key; a larger file is no set this server made.
constexpr std::uintmax_t kMaxPemBytes = 1u << 20;

std::optional<std::string> readFile(const std::filesystem::path& path) {
    vx::BoundedFile read = vx::readBoundedFile(path, kMaxPemBytes);
    // Every status other than a complete read gives nullopt, so callers cannot tell a missing file
    // from an unreadable or oversized one.
    if (read.status != vx::BoundedFile::Status::read) return std::nullopt;
    return std::move(read.bytes);
}

// Text that does not parse gives a null pointer rather than an exception, which lets readFrom
// report it as a reason.
Cert readCertificate(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Pkey readKey(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return Pkey(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Whether the certificate is still valid a day from now.
bool validForADay(X509* cert) {
    time_t tomorrow = time(nullptr) + 24 * 3600;
    // X509_cmp_time returns 0 on an error, so a date it cannot read counts as expired.
    return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0;
}

} // namespace

std::optional<TestCertificates> TestCertificates::readFrom(const std::filesystem::path& dir, std::string& why) {
    why.clear();
    const std::optional<std::string> ca = readFile(dir / "ca.pem");
    const std::optional<std::string> server = readFile(dir / "server.pem");
    const std::optional<std::string> key = readFile(dir / "server-key.pem");
    // An empty reason together with nullopt means that no file could be read at all, the usual
    // case on first use. From here on, each failure fills in the reason.
    if (!ca && !server && !key) return std::nullopt;
    const std::string where = "the certificates in " + dir.string();
    if (!ca || !server || !key) {
        why = where + " are incomplete or unreadable";
        return std::nullopt;
    }
    const Cert caCert = readCertificate(*ca);
    const Cert serverCert = readCertificate(*server);
    const Pkey serverKey = readKey(*key);
    if (!caCert || !serverCert || !serverKey) {
        why = where + " cannot be read";
        return std::nullopt;
    }
    // Borrowed from caCert, so it must not be freed and is valid only as long as that certificate.
    EVP_PKEY* caKey = X509_get0_pubkey(caCert.get());
    // Two links are checked: the CA's key signed the server certificate, and the private key fits
    // that certificate. Files mixed from two generated sets fail here.
    if (!caKey || X509_verify(serverCert.get(), caKey) != 1 ||
        X509_check_private_key(serverCert.get(), serverKey.get()) != 1) {
        why = where + " do not belong together";
        return std::nullopt;
    }
    // Generated certificates last seven days, so a stored set is refused once it is about six days
    // old.
    if (!validForADay(caCert.get()) || !validForADay(serverCert.get())) {
        why = where + " expire within a day";
        return std::nullopt;
    }
    TestCertificates out;
    out.caPem_ = *ca;
    out.serverPem_ = *server;
    out.serverKeyPem_ = *key;
    return out;
}

// The CA's private key is dropped on return and is not part of the result, so no further
// certificate can be signed by this CA. A new server certificate means a new CA that clients must
// be given.
TestCertificates TestCertificates::generate() {
    Pkey caKey = newKey();
    Cert ca = newCertificate("Veltrix sandbox test CA", 1, caKey.get());
    // Issuer and subject are the same name, which makes this the self-signed root.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // Has to be in place before the server certificate is built, since its authority key
    // identifier is taken from here.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signing failed");

    Pkey serverKey = newKey();
    Cert server = newCertificate("localhost", 2, serverKey.get());
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    // TLS clients compare the host they connect to with this list, so a server on another name or
    // address would fail their host check.
    addExtension(server.get(), ca.get(), NID_subject_alt_name,
                 "DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:::1");
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    // The signature covers all fields and extensions, so signing comes last; a later change would
    // invalidate it.
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "server signing failed");

    TestCertificates out;
    out.caPem_ = certificatePem(ca.get());
    out.serverPem_ = certificatePem(server.get());
    out.serverKeyPem_ = keyPem(serverKey.get());
    return out;
}

void TestCertificates::writeTo(const std::filesystem::path& dir) const {
    using std::filesystem::perms;
    std::filesystem::create_directories(dir);
    writeFile(dir / "ca.pem", caPem_, perms::owner_read | perms::owner_write | perms::group_read |
                                          perms::others_read);
    writeFile(dir / "server.pem", serverPem_, perms::owner_read | perms::owner_write |
                                                  perms::group_read | perms::others_read);
    // Only the private key is limited to its owner; the two certificates are public and stay
    // readable by all.
    writeFile(dir / "server-key.pem", serverKeyPem_, perms::owner_read | perms::owner_write);
}

} // namespace vx::sandbox
