#include "RecentFileList.h"
