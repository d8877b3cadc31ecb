#pragma once

// What a delete of local SOPs removes: the file alone, or the server copy too.
enum class TourDeleteScope { localOnly, both };
