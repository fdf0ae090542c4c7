// Straightforward versions of the unit handlers, for the equivalence tests.
#pragma once

namespace ref_oscillator { void run(); }
namespace ref_drive { void run(); }
namespace ref_shaper { void run(); }
namespace ref_filter { void run(); }
namespace ref_chorus { void run(); }
namespace ref_delay { void run(); }
