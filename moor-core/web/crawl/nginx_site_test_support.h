#pragma once

// The fixture of the crawl tests against a real nginx on 127.0.0.1: the
// server, a scratch folder, the start address of the site written by the
// test and its crawl settings. Header only, for the crawl module's tests.

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/testing/http_peer.h"
#include "moor-core/testing/require.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/web/crawl/site_backup.h"

namespace moor::web::test {

// How often `text` occurs in `log` (a request log).
inline std::size_t count_occurrences(const std::string& log, const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

class NginxSiteTest : public ::testing::Test {
 protected:
  // Fails in CI and skips elsewhere when nginx did not start; otherwise
  // points `start` at `page` of the served folder.
  void require_site(const std::string& page) {
    MOOR_REQUIRE(peer.started(), "nginx is missing");
    start = "http://127.0.0.1:" + std::to_string(peer.http_port()) + "/" + page;
  }

  Result<SiteCapture> run(const std::filesystem::path& workspace) {
    return run_http_site_backup(start, options, workspace, std::nullopt, std::make_shared<const HttpCredentials>(),
                                step);
  }

  moor::testing::NginxPeer peer;
  moor::testing::TempDir dir;
  std::string start;
  HttpOptions options;
  SiteBackupOptions step;
  UiLanguageScope english{kUiEnglish};
};

}  // namespace moor::web::test
