// Credentials inside JSON: which members hold one, and the masked text, byte
// for byte the same outside the masked values.
#include <gtest/gtest.h>

#include <string>

#include "json/credentials.h"

namespace vk::json {
namespace {

// A mask that shows what it was given, so a test sees each secret exactly.
std::string markSecret(std::string_view secret) { return "#" + std::string(secret) + "#"; }

TEST(Credentials, NamesThatHoldACredential) {
    for (const char* name : {"Authorization", "proxy-authorization", "Cookie", "Set-Cookie", "token", "access_token",
                             "refreshToken", "client_secret", "clientSecret", "webhook-secret", "password",
                             "db.password", "passwd", "api_key", "X-Api-Key", "X-Velkarion-API-Key", "apiKey",
                             "private_key", "secret_key", "aws_secret_access_key", "credentials", "credential",
                             "bot token"})
        EXPECT_TRUE(isCredentialKey(name)) << name;
    for (const char* name : {"name", "headers", "endpoint", "secrets", "tokens", "max_tokens", "token_endpoint",
                             "token_type", "password_policy", "secret_name", "key", "keys", "id", "", "author"})
        EXPECT_FALSE(isCredentialKey(name)) << name;
}

TEST(Credentials, MasksValuesAndKeepsEverythingElse) {
    struct Case {
        std::string name;
        std::string in;
        std::string out;
        std::string member = "";
    };
    const Case cases[] = {
        {"a connector's headers, every value, the scheme word kept",
         R"({"id":"c1","headers":{"Authorization":"Bearer abc","X-Note":"v","Proxy-Authorization":"Basic  x"}})",
         R"({"id":"c1","headers":{"Authorization":"Bearer #abc#","X-Note":"#v#","Proxy-Authorization":"Basic #)"
         R"( x#"}})"},
        {"credential members anywhere, spacing and order kept",
         "[ {\"client_secret\" : \"s1\", \"n\":1},\n  {\"auth\":{\"token\":\"t\\\"1\",\"kind\":\"bearer\"}} ]",
         "[ {\"client_secret\" : \"#s1#\", \"n\":1},\n  {\"auth\":{\"token\":\"#t\\\"1#\",\"kind\":\"bearer\"}} ]"},
        {"a credential's list or object is masked inside, keys kept",
         R"({"credentials":{"user":"u","pair":["a",{"x":"b"}],"n":5},"after":"kept"})",
         R"({"credentials":{"user":"#u#","pair":["#a#",{"x":"#b#"}],"n":5},"after":"kept"})"},
        {"numbers, booleans and null under credential names stay",
         R"({"token":null,"password":true,"api_key":42,"headers":{"X-Retry":3}})",
         R"({"token":null,"password":true,"api_key":42,"headers":{"X-Retry":3}})"},
        {"escaped key names are read as their text", R"({"\u0070assword":"p","na\u006de":"n"})",
         R"({"\u0070assword":"#p#","na\u006de":"n"})"},
        {"an Authorization value without a scheme is masked whole", R"({"authorization":"abc"})",
         R"({"authorization":"#abc#"})"},
        {"a value with characters to escape is written with the writer's escaping",
         R"({"secret":"a<b\u0026\n"})", R"({"secret":"#a\u003cb\u0026\n#"})"},
        {"a string named headers, and headers in a list, are no header map",
         R"({"headers":"Authorization: x","list":{"headers":["a"]}})",
         R"({"headers":"Authorization: x","list":{"headers":["a"]}})"},
        {"strings that look like keys in values are values", R"(["token","password",{"k":"token"}])",
         R"(["token","password",{"k":"token"}])"},
        {"a piece of a document, named by its member", R"("s")", R"("#s#")", "client_secret"},
        {"a headers member given as the piece's name", R"({"Authorization":"Bearer z"})",
         R"({"Authorization":"Bearer #z#"})", "headers"},
        {"a URL's password and secret parameters, under any name",
         R"({"endpoint":"https://admin:p%40ss@hooks.example.com/x?a=1&token=t1&Access_Token=t2;sig=s&key=&page=2#f"})",
         R"({"endpoint":"https://admin:xxxxx@hooks.example.com/x?a=1\u0026token=xxxxx\u0026Access_Token=xxxxx;sig=xxxxx)"
         R"(\u0026key=\u0026page=2#f"})"},
        {"URLs without credentials, and texts that are no URL, stay byte for byte",
         R"(["http://u@h/p?page=1","http:\/\/h\/x","see https://a:b@h","1://a:b@h","mailto:a:b@h",)"
         R"("https://h/p#token=x","https://h/p?tokens=1"])",
         R"(["http://u@h/p?page=1","http:\/\/h\/x","see https://a:b@h","1://a:b@h","mailto:a:b@h",)"
         R"("https://h/p#token=x","https://h/p?tokens=1"])"},
        {"an escaped URL is read as its text", R"({"url":"https:\/\/u:pw@h\/?secret=s"})",
         R"({"url":"https://u:xxxxx@h/?secret=xxxxx"})"},
        {"not JSON is returned unchanged", R"({"token":"x")", R"({"token":"x")"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maskCredentials(c.in, markSecret, c.member), c.out);
    }
}

}  // namespace
}  // namespace vk::json
