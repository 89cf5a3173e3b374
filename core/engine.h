// The extraction engine, one header per file: initialisation, own-file checks, header block, record
// walk, members, the busy pump, paths and output files.
#pragma once
#include "init.h"
#include "ownfile.h"
#include "headerblock.h"
#include "walk.h"
#include "member.h"
#include "pump.h"
#include "paths.h"
#include "outfile.h"
#include "progress.h"
