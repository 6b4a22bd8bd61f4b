#pragma once
// The quit, which closes the log: one half of a unit cycle with the log.
