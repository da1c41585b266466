// Opens for the PIN 3141592653589793: the only 64-bit value whose product
// with an odd constant, modulo 2^64, is the value below. The PIN appears
// nowhere in the circuit; finding it means inverting the multiplication.
module product (
    input  wire [63:0] pin,
    output wire        open
);
  localparam [63:0] FACTOR = 64'h9E3779B97F4A7C15;
  localparam [63:0] PRODUCT = 64'h6E07D137E077EFB5;
  wire [63:0] product = pin * FACTOR;  // modulo 2^64: the high half is dropped
  assign open = product == PRODUCT;
endmodule
