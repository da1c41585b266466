// Opens for the PIN 1618033988749894: three rounds of a keyed mixing
// function (rotate, add a key, exclusive or), compared with the value the
// PIN gives.
module keyed_mix (
    input  wire [63:0] pin,
    output wire        open
);
  localparam [63:0] KEY1 = 64'h243F6A8885A308D3;
  localparam [63:0] KEY2 = 64'h13198A2E03707344;
  localparam [63:0] KEY3 = 64'hA4093822299F31D0;
  localparam [63:0] EXPECTED = 64'hACE456249D5792CB;

  // x rotated left by `r`, exclusive-or x plus the key.
  function automatic [63:0] mix(input [63:0] x, input [63:0] key, input integer r);
    mix = ((x << r) | (x >> (64 - r))) ^ (x + key);
  endfunction

  wire [63:0] round1 = mix(pin ^ KEY1, KEY1, 13);
  wire [63:0] round2 = mix(round1, KEY2, 29);
  wire [63:0] round3 = mix(round2, KEY3, 47);
  assign open = round3 == EXPECTED;
endmodule
