/*
 * Exercises minisign verification over fixed vector files from the test data directory and over
 * signatures freshly made by the tool. verify_vector base64-encodes the whole key and signature
 * files, because verify_minisign_base64 takes both in that form and takes the message as raw
 * bytes. parse_minisign_public_key and parse_minisign_signature are also checked directly for the
 * fields they expose. Failures are compared by exact error text, so changing a message in the
 * verifier breaks these tests.
 */
#include "corlith/update/minisign.hpp"

#include <gtest/gtest.h>

#include "tests/unit/testdata_path.hpp"
#include "tests/unit/update_fixtures.hpp"

namespace {

std::string vector_file(const std::string& name) {
  return read_file(testdata_path("minisign/" + name));
}

// Copies the characters unchanged into the byte vector the verifier takes as its message.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

corlith::Status verify_vector(const std::string& sig_file, const std::string& message_file) {
  return corlith::verify_minisign_base64(base64(vector_file("minisign.pub")),
                                         base64(vector_file(sig_file)),
                                         bytes(vector_file(message_file)));
}

TEST(Minisign, PublishedVectors) {
  struct Case {
    const char* sig;
    const char* message;
    const char* error;
  };
  const Case cases[] = {
      {"legacy-1555779966.minisig", "test.txt", nullptr},
      {"legacy-1635442742.minisig", "test.txt", nullptr},
      {"prehashed-1556193335.minisig", "test.txt", nullptr},
      {"prehashed-1635443258.minisig", "test.txt", nullptr},
      {"legacy-1555779966.minisig", "Test-wrong.txt", "Signature verification failed"},
      {"legacy-1635442742.minisig", "Test-wrong.txt", "Signature verification failed"},
      {"prehashed-1556193335.minisig", "Test-wrong.txt", "Signature verification failed"},
      {"prehashed-1635443258.minisig", "Test-wrong.txt", "Signature verification failed"},
      {"derived-tampered-trusted-comment.minisig", "test.txt",
       "Comment signature verification failed"},
      {"derived-wrong-keyid.minisig", "test.txt",
       "The signature was made with a different key than the configured public key"},
  };
  // Every vector is run, and success is expected exactly when the case names no error.
  for (const auto& c : cases) {
    auto status = verify_vector(c.sig, c.message);
    EXPECT_EQ(status.ok(), c.error == nullptr) << c.sig << " on " << c.message;
    // The text is read only when both the case and the result say failure, so an unexpected
    // success is reported once, by the check above, and no error is read from a successful status.
    if (c.error && !status.ok()) {
      EXPECT_EQ(status.error(), c.error) << c.sig;
    }
  }
}

TEST(Minisign, ParsesTheVectorKeyAndSignature) {
  auto key = corlith::parse_minisign_public_key(vector_file("minisign.pub"));
  ASSERT_TRUE(key.ok());
  const std::array<std::uint8_t, 8> id = {0x1F, 0xE8, 0xB4, 0x42, 0x18, 0x0F, 0x62, 0xE7};
  EXPECT_EQ(key->key_id, id);  // "E7620F1842B4E81F", stored little-endian
  auto sig = corlith::parse_minisign_signature(vector_file("prehashed-1635443258.minisig"));
  ASSERT_TRUE(sig.ok());
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(sig->key_id, id);
  // Position zero shows that the parsed trusted comment starts at its timestamp field, so the
  // "trusted comment: " prefix carried by the file line has been stripped.
  EXPECT_EQ(sig->trusted_comment.find("timestamp:1635443258\t"), 0u);
  EXPECT_FALSE(
      corlith::parse_minisign_signature(vector_file("legacy-1555779966.minisig"))->prehashed);
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
  const std::string key_file = vector_file("minisign.pub");
  const std::string sig_file = vector_file("prehashed-1635443258.minisig");
  struct Case {
    std::string key;
    std::string sig;
    const char* error;
  };
  const Case cases[] = {
      {"not base64!", base64(sig_file), "Invalid public key"},
      {base64("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3\n"), base64(sig_file),
       "Invalid public key"},  // the bare key line, no file around it
      {base64("untrusted comment: x\nRWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GF\n"),
       base64(sig_file), "Invalid public key"},  // short key
      {base64(key_file), "%%%", "Invalid signature"},
      {base64(key_file), base64(sig_file.substr(0, sig_file.find("trusted comment"))),
       "Invalid signature"},
      {base64(key_file),
       base64("untrusted comment: x\n" + base64("Ex" + std::string(72, 'a')) +
              "\ntrusted comment: c\n" + base64(std::string(64, 'b')) + "\n"),
       "Unsupported signature algorithm"},
  };
  for (const auto& c : cases) {
    auto status = corlith::verify_minisign_base64(c.key, c.sig, bytes("test"));
    ASSERT_FALSE(status.ok()) << c.error;
    EXPECT_EQ(status.error(), c.error);
  }
}

TEST(Minisign, SignaturesMadeByTheTool) {
  TempDir dir;
  auto key = make_minisign_key(dir.path());
  auto other = make_minisign_key(dir.path(), "other");
  std::string data(100000, '\0');
  // Fills the 100000-byte archive with a varied, deterministic byte pattern, so flipping or
  // dropping a byte changes real content.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 131 % 251);
  write_file(dir / "archive.tar.gz", data);
  // Signs once in each mode, so the legacy and the prehashed verification paths both see the same
  // data.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const std::string sig = minisign_sign(key, dir / "archive.tar.gz", legacy);
    auto good = bytes(data);
    EXPECT_TRUE(corlith::verify_minisign_base64(key.pub_base64(), sig, good).ok());

    auto flipped = good;
    // Flipping the lowest bit of the middle byte must fail the main signature, not the comment
    // signature.
    flipped[flipped.size() / 2] ^= 0x01;
    EXPECT_EQ(corlith::verify_minisign_base64(key.pub_base64(), sig, flipped).error(),
              "Signature verification failed");
    // Dropping only the last byte shows that the whole length is covered.
    auto truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 1);
    EXPECT_EQ(corlith::verify_minisign_base64(key.pub_base64(), sig, truncated).error(),
              "Signature verification failed");
    // Any refusal is accepted for a key that did not make the signature.
    EXPECT_FALSE(corlith::verify_minisign_base64(other.pub_base64(), sig, good).ok());
  }
}

}  // namespace
