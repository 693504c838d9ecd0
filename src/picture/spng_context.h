// A libspng context that frees itself, and a failure worded with libspng's own reason. Only for
// sources that link libspng themselves (the picture library, the tests' PNG encoder).
#pragma once

#include <spng.h>

#include <memory>
#include <string>

namespace rv2k {

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngDeleter>;

// Sets `why` to "<what>: <libspng's reason>" and returns false.
inline bool SpngFail(int rc, const char* what, std::string& why) {
  why = std::string(what) + ": " + spng_strerror(rc);
  return false;
}

}  // namespace rv2k
