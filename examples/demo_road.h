#pragma once

// The whole road of a card, as a host application walks it with the library: the cities whose cards
// can be opened, with their fees and agreements; an order; the card issued by its script on a new
// band, topped up, listed and read, its trips shown; the card deleted. Returns the exit status.
int showWholeRoad();
