// The opcode bytes of the pickle format, named as Python's pickletools names
// them. The machine accepts those of protocols 0 to 4 listed first.
#pragma once

#include <cstdint>

namespace kiosk::op {

// Opcodes from 0x80 up are written as numbers: where char is signed, a literal such as '\x80' is
// negative, and brace initialisation of a uint8_t would reject it as narrowing.
inline constexpr uint8_t PROTO = 0x80;
inline constexpr uint8_t FRAME = 0x95;
inline constexpr uint8_t STOP = '.';
inline constexpr uint8_t MARK = '(';
inline constexpr uint8_t POP = '0';
inline constexpr uint8_t POP_MARK = '1';
inline constexpr uint8_t DUP = '2';
inline constexpr uint8_t NONE = 'N';
inline constexpr uint8_t NEWTRUE = 0x88;
inline constexpr uint8_t NEWFALSE = 0x89;
inline constexpr uint8_t INT = 'I';
inline constexpr uint8_t LONG = 'L';
inline constexpr uint8_t FLOAT = 'F';
// Signed, four bytes, little-endian; BININT1 and BININT2 are unsigned, so the byte FF after
// BININT1 is 255, not -1.
inline constexpr uint8_t BININT = 'J';
inline constexpr uint8_t BININT1 = 'K';
inline constexpr uint8_t BININT2 = 'M';
// The eight operand bytes are big-endian, unlike the integer operands.
inline constexpr uint8_t BINFLOAT = 'G';
// The counted bytes are little-endian two's complement: FF is -1, FF 00 is 255, and a count of
// zero means 0.
inline constexpr uint8_t LONG1 = 0x8A;
inline constexpr uint8_t LONG4 = 0x8B;
inline constexpr uint8_t STRING = 'S';
inline constexpr uint8_t BINSTRING = 'T';
inline constexpr uint8_t SHORT_BINSTRING = 'U';
inline constexpr uint8_t UNICODE = 'V';
inline constexpr uint8_t BINUNICODE = 'X';
inline constexpr uint8_t SHORT_BINUNICODE = 0x8C;
inline constexpr uint8_t BINUNICODE8 = 0x8D;
inline constexpr uint8_t BINBYTES = 'B';
inline constexpr uint8_t SHORT_BINBYTES = 'C';
inline constexpr uint8_t BINBYTES8 = 0x8E;
inline constexpr uint8_t EMPTY_TUPLE = ')';
// TUPLE1 to TUPLE3 take a fixed number of items off the stack and need no MARK; TUPLE takes
// everything above the last one.
inline constexpr uint8_t TUPLE1 = 0x85;
inline constexpr uint8_t TUPLE2 = 0x86;
inline constexpr uint8_t TUPLE3 = 0x87;
inline constexpr uint8_t TUPLE = 't';
inline constexpr uint8_t EMPTY_LIST = ']';
inline constexpr uint8_t LIST = 'l';
inline constexpr uint8_t APPEND = 'a';
inline constexpr uint8_t APPENDS = 'e';
inline constexpr uint8_t EMPTY_DICT = '}';
inline constexpr uint8_t DICT = 'd';
inline constexpr uint8_t SETITEM = 's';
inline constexpr uint8_t SETITEMS = 'u';
inline constexpr uint8_t EMPTY_SET = 0x8F;
inline constexpr uint8_t ADDITEMS = 0x90;
inline constexpr uint8_t FROZENSET = 0x91;
inline constexpr uint8_t PUT = 'p';
inline constexpr uint8_t BINPUT = 'q';
inline constexpr uint8_t LONG_BINPUT = 'r';
// Carries no operand: the id is the number of ids stored so far, so the first store gets 0.
inline constexpr uint8_t MEMOIZE = 0x94;
inline constexpr uint8_t GET = 'g';
inline constexpr uint8_t BINGET = 'h';
inline constexpr uint8_t LONG_BINGET = 'j';
inline constexpr uint8_t GLOBAL = 'c';
// Takes its two operands from the stack, the name on top and the module below it.
inline constexpr uint8_t STACK_GLOBAL = 0x93;
inline constexpr uint8_t REDUCE = 'R';
inline constexpr uint8_t INST = 'i';
inline constexpr uint8_t OBJ = 'o';
inline constexpr uint8_t NEWOBJ = 0x81;
inline constexpr uint8_t NEWOBJ_EX = 0x92;
inline constexpr uint8_t BUILD = 'b';

// Refused: the extension registry, persistent ids and protocol 5's buffers.
inline constexpr uint8_t PERSID = 'P';
// Takes the id from the stack, where PERSID reads it from a text line.
inline constexpr uint8_t BINPERSID = 'Q';
inline constexpr uint8_t EXT1 = 0x82;
inline constexpr uint8_t EXT2 = 0x83;
inline constexpr uint8_t EXT4 = 0x84;
inline constexpr uint8_t BYTEARRAY8 = 0x96;
inline constexpr uint8_t NEXT_BUFFER = 0x97;
inline constexpr uint8_t READONLY_BUFFER = 0x98;

}  // namespace kiosk::op
