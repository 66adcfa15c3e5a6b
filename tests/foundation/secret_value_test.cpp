/*
 * Follows a configured secret from its text to its value. Parsing turns the text into a keychain
 * reference, an environment reference or a literal, and resolving then asks the store or the
 * environment for the value. The remaining tests fix the error messages, how errors compare, and
 * the in-memory store that stands in for the keychain here. That store can be told to fail, which
 * is how a locked keychain is imitated.
 */
#include "foundation/secret_value.h"

#include <gtest/gtest.h>

#include "foundation/config_error.h"
#include "foundation/secret_store.h"

namespace zunta::foundation {
namespace {

TEST(SecretValue, ParsesReferences) {
  struct Case {
    std::string text;
    SecretValue value;
    std::string description;
  };
  for (const auto& c : std::vector<Case>{
           {"keychain:zunta/openrouter", SecretValue::keychain("zunta", "openrouter"),
            "chaveiro do sistema zunta/openrouter"},
           {"keychain:svc/a/b", SecretValue::keychain("svc", "a/b"), "chaveiro do sistema svc/a/b"},
           {"keychain:/svc/acct", SecretValue::keychain("svc", "acct"), "chaveiro do sistema svc/acct"},
           {"keychain://svc/acct", SecretValue::keychain("svc", "acct"), "chaveiro do sistema svc/acct"},
           {"keychain:svc//acct", SecretValue::keychain("svc", "/acct"), "chaveiro do sistema svc//acct"},
           {"keychain: s / a ", SecretValue::keychain(" s ", " a "), "chaveiro do sistema  s / a "},
           {"env:OPENAI_API_KEY", SecretValue::environment("OPENAI_API_KEY"), "$OPENAI_API_KEY"},
           {"env: X", SecretValue::environment(" X"), "$ X"},
           {"Keychain:zunta/x", SecretValue::literal("Keychain:zunta/x"), "Keychain:zunta/x"},
           {" env:X", SecretValue::literal(" env:X"), " env:X"},
           {"sk-123", SecretValue::literal("sk-123"), "sk-123"},
           {"", SecretValue::literal(""), "(vazio)"},
       }) {
    auto parsed = SecretValue::parse(c.text);
    EXPECT_EQ(parsed, c.value) << c.text;
    EXPECT_EQ(parsed.description(), c.description) << c.text;
    EXPECT_EQ(parsed.isSecret(), c.value.kind() != SecretValue::Kind::literal);
  }
}

TEST(SecretValue, MalformedReferencesCarryTheWholeText) {
  // Each lacks a name it needs. In "keychain:/acct" the leading slash is dropped, which leaves a
  // service without an account.
  for (std::string text :
       {"keychain:svc", "keychain:svc/", "keychain:/acct", "keychain:", "keychain:///", "env:"}) {
    try {
      SecretValue::parse(text);
      ADD_FAILURE() << text;
    } catch (const config::ConfigError& error) {
      // The expected error is built from the full text, prefix included, so the user sees what was
      // typed.
      EXPECT_EQ(error, config::ConfigError::invalidSecretRef(text));
    }
  }
}

TEST(SecretValue, ResolvesThroughTheStoreAndEnvironment) {
  InMemorySecretStore store;
  store.write("segredo", "zunta", "openrouter");
  const Environment environment{{"DEFINIDA", "valor"}, {"VAZIA", ""}};
  EXPECT_EQ(SecretValue::literal("x").resolve(store, environment), "x");
  EXPECT_EQ(SecretValue::environment("DEFINIDA").resolve(store, environment), "valor");
  // An absent variable resolves to an empty string, just like an empty one, whereas a missing
  // keychain item throws.
  EXPECT_EQ(SecretValue::environment("AUSENTE").resolve(store, environment), "");
  EXPECT_EQ(SecretValue::environment("VAZIA").resolve(store, environment), "");
  EXPECT_EQ(SecretValue::keychain("zunta", "openrouter").resolve(store, environment), "segredo");
  try {
    SecretValue::keychain("zunta", "outro").resolve(store, environment);
    FAIL();
  } catch (const SecretError& error) {
    EXPECT_EQ(error, SecretError::missing("zunta/outro"));
    EXPECT_STREQ(error.what(),
                 "Segredo não encontrado: zunta/outro. Cadastre com: zunta secret set zunta/outro");
  }
  // The item is still there, so the exception can only come from the store's failure passing
  // through resolve.
  store.failWith(SecretError::keychain(5, "bloqueado"));
  EXPECT_THROW(SecretValue::keychain("zunta", "openrouter").resolve(store, environment), SecretError);
}

TEST(SecretError, Messages) {
  // A message takes the place of the code; with no message the number is shown, as in "código 42".
  EXPECT_STREQ(SecretError::keychain(-25293, "Autorização negada").what(),
               "Erro no chaveiro do sistema: Autorização negada");
  EXPECT_STREQ(SecretError::keychain(42).what(), "Erro no chaveiro do sistema: código 42");
  // A bus without a secret service is one clear error, whatever else the bus's message says.
  const auto unknown =
      SecretError::keychain(2, "The name org.freedesktop.secrets was not provided by any .service files");
  EXPECT_EQ(unknown.kind(), SecretError::Kind::unavailable);
  EXPECT_STREQ(unknown.what(), "Nenhum serviço de segredos disponível (D-Bus)");
  // Equal to a plain unavailable error, so the original code and message make no difference here.
  EXPECT_EQ(unknown, SecretError::unavailable());
  EXPECT_EQ(SecretError::keychain(1), SecretError::keychain(1));
  // Errors of one kind still differ by their details: the code here, the item's name below.
  EXPECT_FALSE(SecretError::keychain(1) == SecretError::keychain(2));
  EXPECT_FALSE(SecretError::missing("a/b") == SecretError::missing("a/c"));
}

TEST(InMemorySecretStore, CreatesLabelsAndReplacesOnlyTheValue) {
  InMemorySecretStore store;
  EXPECT_EQ(store.read("s", "a"), std::nullopt);
  EXPECT_FALSE(store.exists("s", "a"));
  EXPECT_NO_THROW(store.remove("s", "a"));
  store.write("v1", "s", "a");
  // The label is built from service and account, here "s" and "a".
  EXPECT_EQ(store.label("s", "a"), "Zunta: s/a");
  store.write("v2", "s", "a");
  EXPECT_EQ(store.read("s", "a"), "v2");
  EXPECT_EQ(store.read("s", "b"), std::nullopt);
  EXPECT_TRUE(store.exists("s", "a"));
  // The failure stays in force for every following call until it is cleared with nullopt.
  store.failWith(SecretError::keychain(9));
  EXPECT_FALSE(store.exists("s", "a"));  // a failing read counts as absent
  EXPECT_THROW(store.write("v3", "s", "a"), SecretError);
  // Must be cleared before the removal, which would otherwise meet the same failure.
  store.failWith(std::nullopt);
  store.remove("s", "a");
  EXPECT_FALSE(store.exists("s", "a"));
}

}  // namespace
}  // namespace zunta::foundation
