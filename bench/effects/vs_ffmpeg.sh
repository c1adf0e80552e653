#!/bin/sh
# Runs the benchmarks of one effect benchmark program that match a filter;
# each times FFmpeg's filter graph on the same 1920 x 1080 float frame in the
# same run. Prints one line per benchmark: our time, FFmpeg's time and the
# ratio (FFmpeg's time over ours; above 1 we are faster), then the
# benchmark's other counters.
#
#   bench/effects/vs_ffmpeg.sh PROGRAM FILTER [BUILD_FOLDER]   (default build/release)
#
#   bench/effects/vs_ffmpeg.sh effects_blur_bench 'BM_Gaussian/'
#   bench/effects/vs_ffmpeg.sh effects_glow_bench 'BM_Glow'
#   bench/effects/vs_ffmpeg.sh effects_edge_detect_bench 'BM_EdgeDetect'
#   bench/effects/vs_ffmpeg.sh effects_heatmap_bench 'BM_Heatmap'   (BM_HeatmapOuterBlur: the outer glow's blur passes alone against gblur of the alpha plane; BM_HeatmapLikeForLike: the glows, a noise palette texture and the mix)
#   bench/effects/vs_ffmpeg.sh effects_film_look_bench 'BM_'   (BM_FilmGrainLikeForLike: noise blurred at the three cloud sizes, mixed and overlaid; BM_HalationLikeForLike: luminance, threshold, four gblurs mixed, tinted and added)
#   bench/effects/vs_ffmpeg.sh effects_min_max_keyer_bench 'BM_'
#   bench/effects/vs_ffmpeg.sh effects_displace_bench 'BM_Displace'   (BM_Displace*SupersampledPeer: the frame and maps scaled up three times, displaced, scaled back down; BM_DisplaceFisheyeChromaLikeForLike: the same with one displace per colour band, mixed)
#   bench/effects/vs_ffmpeg.sh effects_layer_style_bench 'BM_'   (BM_LayerGlowLikeForLike: the alpha taken out, blurred four times, summed and merged back)
#   bench/effects/vs_ffmpeg.sh effects_particles_deband_mirror_bench 'BM_'   (BM_DebandLikeForLike: deband per iteration, then noise)
#   bench/effects/vs_ffmpeg.sh effects_surface_styles_bench 'BM_RealShadow'
#   bench/effects/vs_ffmpeg.sh effects_time_noise_bench 'BM_'   (no peer: our time only)
#   bench/effects/vs_ffmpeg.sh effects_shake_dirt_bench 'BM_'   (no peer: our time only)
#   bench/effects/vs_ffmpeg.sh effects_flow_balls_bench 'BM_'   (BM_BallRender: no peer)
#   bench/effects/vs_ffmpeg.sh effects_mask_bench 'BM_'   (BM_ShapeMaskRunLikeForLike: the four masks drawn once, each blurred, combined by blend, multiplied in)
#   bench/effects/vs_ffmpeg.sh effects_warp_flow_sweep_bench 'BM_'   (BM_LightSweep against gblur; the others no peer)
#   bench/effects/vs_ffmpeg.sh effects_liquid_glass_bench 'BM_LiquidGlass'   (gblur at the frost and bezel sigmas; BM_LiquidGlassLikeForLike: the five gblurs, maps from the bezel's slope, thirteen displaces mixed and merged, shadow, glow and highlights mixed in, over the shadow)
#   bench/effects/vs_ffmpeg.sh effects_grade_bench 'BM_Grade'   (the grade through its table against lut3d with a 65-point cube of the same grade, with its error against the per-pixel grade; BM_GradePerPixel*: the per-pixel grade alone, no peer)
#   bench/effects/vs_ffmpeg.sh effects_tracer_bench 'BM_Tracer'   (BM_TracerVsFfmpeg: scale to the grid, gray, boxblur; BM_TracerEncode: no peer)
set -eu
if [ $# -lt 2 ]; then
  echo "usage: $0 PROGRAM FILTER [BUILD_FOLDER]" >&2
  exit 2
fi
name=$1
filter=$2
build=${3:-build/release}
case "$name" in
  */* | "")
    echo "PROGRAM is the name of a benchmark program in $build/bench/effects" >&2
    exit 2
    ;;
esac
program="$build/bench/effects/$name"
if [ ! -x "$program" ]; then
  echo "no $program: build the target $name first" >&2
  exit 1
fi
"$program" --benchmark_filter="$filter" 2>/dev/null | awk '
  # Google Benchmark writes large and small counters with SI suffixes.
  function num(v,  s) {
    s = substr(v, length(v))
    if (s == "k") return substr(v, 1, length(v) - 1) * 1e3
    if (s == "M") return substr(v, 1, length(v) - 1) * 1e6
    if (s == "G") return substr(v, 1, length(v) - 1) * 1e9
    if (s == "m") return substr(v, 1, length(v) - 1) * 1e-3
    if (s == "u") return substr(v, 1, length(v) - 1) * 1e-6
    return v + 0
  }
  /^BM_/ {
    ours = ""; theirs = ""; ratio = ""; rest = ""
    for (i = 2; i <= NF; i++) {
      if (split($i, kv, "=") != 2) continue
      if (kv[1] == "ours_ms") ours = num(kv[2])
      else if (kv[1] == "ffmpeg_ms") theirs = num(kv[2])
      else if (kv[1] == "ratio") ratio = num(kv[2])
      else if (kv[1] != "Mpx_per_s") rest = rest "  " kv[1] " " kv[2]
    }
    if (ours == "") next
    if (theirs == "") printf "%-28s ours %9.2f ms  (no FFmpeg peer)%s\n", $1, ours, rest
    else printf "%-28s ours %9.2f ms  ffmpeg %9.2f ms  ratio %.3f%s\n", $1, ours, theirs, ratio, rest
  }'
