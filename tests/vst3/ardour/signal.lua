-- A fixed signal for the render test, never zero (the plug-in guards near-silence
-- with its generators): k/2^22 plus half a step, from a 31-bit LCG.
ardour { ["type"] = "dsp", name = "brimgen", category = "Instrument", license = "MIT", author = "test", description = [[A fixed signal]] }
function dsp_ioconfig () return { [1] = { audio_in = 2, audio_out = 2 } } end
local x = 1
function dsp_run (ins, outs, n)
  local l = outs[1]:array()
  local r = outs[2]:array()
  for i = 1, n do
    x = (x * 1103515245 + 12345) & 0x7fffffff
    l[i] = ((x >> 8) - 4194304 + 0.5) / 4194304
    x = (x * 1103515245 + 12345) & 0x7fffffff
    r[i] = ((x >> 8) - 4194304 + 0.5) / 8388608
  end
end
