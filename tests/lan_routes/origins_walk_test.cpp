// Every row of the route table from every kind of page: none (the phone's app), the app's own
// page, a page of a listed origin, a foreign page; each time with the caller the route wants.
// A route whose caller proves itself answers every page and grants it CORS; the others refuse
// a foreign page before they run, and grant nothing to it. Written out row by row: a row whose
// pages change shows here.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/json.h"
#include "lan_routes/lan_fixture.h"

namespace penlark::testing {
namespace {

constexpr const char* kListed = "http://localhost:1420";
constexpr const char* kForeign = "http://evil.example";

// The phone, paired and registered, and what it holds.
struct Phone {
  LanFixture lan{[](lan_routes::ServerConfig& c) { c.allowed_origins = {kListed}; }};
  std::string session;
  std::string device_token = lan.register_phone("phone", &session);
};

HttpCall with_origin(HttpCall call, const char* origin) {
  if (origin) call.with("Origin", origin);
  return call;
}

HttpCall upload_call(const Phone& p) {
  HttpCall call{"POST", "/sync/database/import"};
  call.with("Content-Type", "multipart/form-data; boundary=b");
  call.body = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.db\"\r\n\r\n" +
              store_with_book(p.lan.store, "上传") + "\r\n--b--\r\n";
  return bearer(call, p.session);
}

HttpCall push_call(const Phone& p) {
  HttpCall call{"POST", "/sync/push/phone"};
  call.with("X-Device-Token", p.device_token).with("Content-Type", "application/octet-stream");
  call.body = store_with_book(p.lan.store, "推送");
  return call;
}

TEST(OriginsWalk, EveryRowFromEveryKindOfPage) {
  struct Row {
    const char* route;
    std::function<HttpCall(Phone&)> call;  // with the caller the route wants
    // The status from: no page, the app's page, a listed origin's page, a foreign page.
    int none, app, listed, foreign;
  } rows[] = {
      {"/pair",
       [](Phone& p) {
         return json_call("/pair", json{{"code", p.lan.pairing->generate_new_code()},
                                        {"device_name", "x"},
                                        {"device_id", "other"}}
                                       .dump());
       },
       200, 200, 200, 200},
      {"/login",
       [](Phone& p) {
         return json_call(
             "/login",
             json{{"token", p.session},
                  {"user_info",
                   {{"id", 7}, {"nickname", "作者"}, {"avatar", ""}, {"gender", 1}, {"status", 0}}}}
                 .dump());
       },
       200, 200, 200, 200},
      {"/disconnect",
       [](Phone& p) {
         return bearer(json_call("/disconnect", R"({"device_id":"phone"})"), p.session);
       },
       200, 200, 200, 200},
      {"/sync/prepare",
       [](Phone& p) {
         return bearer(json_call("/sync/prepare", R"({"direction":"export"})"), p.session);
       },
       200, 200, 200, 200},
      {"/sync/database/export",
       [](Phone& p) { return bearer(json_call("/sync/database/export", "{}"), p.session); }, 200,
       200, 200, 200},
      {"/sync/database/import", upload_call, 200, 200, 200, 200},
      {"/sync/progress",
       [](Phone& p) {
         return bearer({"GET", "/sync/progress"}, p.session);
       },
       200, 200, 200, 200},
      // The phone's receiver is not running: the route runs and says so.
      {"/sync/pull/{device_id}",
       [](Phone& p) {
         return bearer({"GET", "/sync/pull/phone"}, p.session);
       },
       502, 502, 502, 502},
      {"/sync/push/{device_id}", push_call, 200, 200, 200, 200},
      {"/sync/trigger-pull/{device_id}",
       [](Phone& p) {
         return bearer({"POST", "/sync/trigger-pull/phone"}, p.session);
       },
       200, 200, 200, 403},
      {"/sync/pull-pending/{device_id}",
       [](Phone&) {
         return HttpCall{"GET", "/sync/pull-pending/phone"};
       },
       200, 200, 200, 403},
      {"/sync/clear-pull/{device_id}",
       [](Phone& p) {
         return bearer({"POST", "/sync/clear-pull/phone"}, p.session);
       },
       200, 200, 200, 403},
      {"/device/register",
       [](Phone&) {
         return json_call(
             "/device/register",
             json{{"device_id", "phone"}, {"device_name", "Pixel"}, {"device_type", "android"}}
                 .dump());
       },
       200, 200, 200, 403},
      {"/devices",
       [](Phone& p) {
         return bearer({"GET", "/devices"}, p.session);
       },
       200, 200, 200, 403},
  };
  const char* pages[] = {nullptr, lan_transport::kAppOrigin, kListed, kForeign};
  for (const Row& row : rows) {
    const int expected[] = {row.none, row.app, row.listed, row.foreign};
    for (int i = 0; i < 4; ++i) {
      Phone p;
      const char* page = pages[i];
      auto reply = p.lan.phone(with_origin(row.call(p), page));
      const std::string from = page ? page : "no page";
      EXPECT_EQ(reply.status, expected[i]) << row.route << " from " << from << ": " << reply.body;
      if (expected[i] == 403) {
        EXPECT_EQ(reply.body, "来源不被允许") << row.route << " from " << from;
        EXPECT_FALSE(reply.has_header("access-control-allow-origin")) << row.route;
      } else if (page) {
        EXPECT_EQ(reply.header("access-control-allow-origin"), page)
            << row.route << " from " << from;
      } else {
        EXPECT_FALSE(reply.has_header("access-control-allow-origin")) << row.route;
      }
      ASSERT_TRUE(p.lan.wait_until_idle());
    }
  }
}

}  // namespace
}  // namespace penlark::testing
