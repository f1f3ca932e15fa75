#pragma once

// The batch operations, all in namespace ImgsPress.
#include "batch/batch_callbacks.h"
#include "batch/batch_run.h"
#include "batch/content_check.h"
#include "batch/dir_walk.h"
#include "batch/path_parts.h"
#include "batch/py_log.h"
#include "batch/resize_image.h"
