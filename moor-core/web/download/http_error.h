#pragma once

#include "moor-core/curl/curl_error.h"

namespace moor::web {

// The crawl converts libcurl's codes with the curl module's one converter.
using curl::curl_error;

}  // namespace moor::web
