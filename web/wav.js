// 32-bit float WAV (IEEE float, interleaved), as the renders are downloaded.

export function encodeWavFloat32(channels, sampleRate) {
  const channelCount = channels.length;
  const frames = channelCount ? channels[0].length : 0;
  const dataBytes = frames * channelCount * 4;
  if (dataBytes > 0xffffffff - 58) throw new RangeError('The render is too long for a WAV file (4 GiB).');
  const buffer = new ArrayBuffer(58 + dataBytes);
  const view = new DataView(buffer);
  const text = (offset, s) => {
    for (let i = 0; i < s.length; ++i) view.setUint8(offset + i, s.charCodeAt(i));
  };
  text(0, 'RIFF');
  view.setUint32(4, 50 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 18, true);
  view.setUint16(20, 3, true); // IEEE float
  view.setUint16(22, channelCount, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channelCount * 4, true);
  view.setUint16(32, channelCount * 4, true);
  view.setUint16(34, 32, true);
  view.setUint16(36, 0, true);
  // Formats other than integer PCM carry their frame count.
  text(38, 'fact');
  view.setUint32(42, 4, true);
  view.setUint32(46, frames, true);
  text(50, 'data');
  view.setUint32(54, dataBytes, true);
  // Samples start at byte 58, off the 4-byte grid a Float32Array needs.
  for (let i = 0, offset = 58; i < frames; ++i) {
    for (let c = 0; c < channelCount; ++c, offset += 4) view.setFloat32(offset, channels[c][i], true);
  }
  return buffer;
}
