#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// What a user sees: amounts in yuan ("42.00"; cards and servers count in fen), and text padded to
// a column of the terminal, where East Asian characters take two columns: `column` left-aligned
// and followed by the gap to the next column, `rightColumn` right-aligned, for a number.
std::string yuan(std::int64_t fen);
std::string column(std::string_view text, std::size_t width);
std::string rightColumn(std::string_view text, std::size_t width);

// A new card's whole road: the cities whose cards can be opened, the chosen city's fees and
// agreement, an order, the card issued and topped up on a new band, read, and deleted; with the
// two failures a user meets on the way. Returns the exit status.
int showWholeRoad();
