// Encoding arrives with the encoder.
