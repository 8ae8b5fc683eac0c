#pragma once

// The generated entry page of a crawl with several entry points (sitemap or
// additional start URLs): "offline/index.html", a plain list of links to the
// copy's pages that loads nothing and runs nothing.

#include <span>
#include <string>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/web/offline/offline_folder.h"

namespace moor::web {

// The page text: the title "Offline pages" in the calling thread's language,
// and one item per listed resource (the first resource always, later ones
// only when HTML), linked relative to "offline/index.html" and labelled with
// the resource's URL, both escaped. Any thread.
[[nodiscard]] std::string offline_index_page(std::span<const crawl::Resource> resources);

// Writes offline_index_page as the new file "offline/index.html". Failures:
// those of OfflineFolder::write_new (an existing file among them, left as it
// was). Any thread; blocks on the disk.
[[nodiscard]] Result<void> write_offline_index_page(OfflineFolder& folder,
                                                    std::span<const crawl::Resource> resources);

}  // namespace moor::web
