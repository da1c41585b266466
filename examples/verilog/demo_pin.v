// Opens for the PIN 2718281828459045, the demo circuit's: the 64 PIN bits
// compared with a constant.
module demo_pin (
    input  wire [63:0] pin,  // pin[0] is the least significant bit
    output wire        open
);
  assign open = pin == 64'd2718281828459045;
endmodule
