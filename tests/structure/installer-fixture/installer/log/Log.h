#pragma once
// The log, which quits on a failed write.
