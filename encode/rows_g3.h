// The name encode/save_raw.cpp includes the row coders by, kept until it
// includes encode/rows_changes.h.
#pragma once

#include "encode/rows_changes.h"
