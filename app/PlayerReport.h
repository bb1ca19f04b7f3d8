#pragma once
// The player's place on standard output a few times a second, for a program that drives this one
// from outside and must know where its player got to. Off unless the command line asks for it.

// Switched on by the command-line argument "--report-player" (the process start sets it either
// way). On, every game tick of a session that has a player ends with the report: on each tick
// whose number is a multiple of 12 (100 ms of game time at 120 Hz, however many ticks a frame
// runs) it prints, whole and flushed,
// "velkor: tick <game tick> player at <x> <y> <z> facing <x> <z> <driving|on foot|dead|state N>"
// ("dead" once his character has died, wherever it lies).
void EnablePlayerReport(bool on);
