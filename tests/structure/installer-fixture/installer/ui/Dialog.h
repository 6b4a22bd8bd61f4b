#pragma once
// A dialog.
