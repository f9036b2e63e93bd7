// The file-system helpers every store and the logging share.
#pragma once

#include "core/fs/atomic_write.hpp"
#include "core/fs/data_dir.hpp"
#include "core/fs/ensure_dir.hpp"
#include "core/fs/keep_aside.hpp"
#include "core/fs/leftovers.hpp"
#include "core/fs/link_target.hpp"
#include "core/fs/os_error.hpp"
#include "core/fs/read_text_file.hpp"
#include "core/fs/store_file.hpp"
