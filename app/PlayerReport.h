#pragma once
// The player's place on standard output a few times a second, for a program that drives this one
// from outside and must know where its player got to. Off unless the command line asks for it.

// Switched on by the command-line argument "--report-player".
void EnablePlayerReport(bool on);
// Called once per pass of the frame loop: prints
// "velkor: tick <game tick> player at <x> <y> <z> facing <x> <z> <driving|on foot|state N>" at
// most every 100 ms of game time (12 ticks; of the wall clock before a level's clock exists)
// while a level has a player.
void ReportPlayer();
