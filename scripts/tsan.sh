#!/usr/bin/env bash
# Builds the tests that exercise threads with ThreadSanitizer and runs them.
# A new area whose code runs on several threads adds its test program here.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=(
  tests/core/model/core_model_tests          # modifier types registered while others evaluate
  tests/core/catalogue/core_catalogue_tests  # effects registered while others read the catalogue
  tests/core/eval/core_eval_tests            # the text hooks, particle points on parallelFor
  tests/core/file/core_file_tests            # a long project's layers read on parallelFor
  tests/js/js_tests                          # one JavaScript engine per thread
  tests/base/base_tests                      # the shared parallelFor
  tests/gpu/gpu_tests                        # compute dispatch on the pool, contexts, swap chains
  tests/gpu/gpu_alloc_tests                  # instanced quads drawn in bands on the pool
  tests/ox3d/ox3d_tests                      # the 3D engine's fork-join helper, mesh ids from several threads, glyph parts
                                             # and outlines on parallelFor, the font registry's lock, mips, prefiltering,
                                             # the vertex worker, triangle set-up, clipping, bloom, shadow-map and camera
                                             # tiles, depth of field, frame packing and whole frames on the pool
  tests/ox3d/ox3d_mesh_cache_test            # two threads missing one key
  tests/ox3d/ox3d_frame_gather_test          # mesh blocks appended on the pool
  tests/color/color_tests                    # the transform's tables built once
  tests/platform/platform_tests              # dialog answers from other threads, the log from many threads, the stall
                                             # watchdog, the test server's thread, cache trims
  tests/platform/platform_crash_guard_test   # guarded calls on several threads
  tests/oxp/oxp_tests                        # modifiers on several threads while a plug-in is turned on
  tests/ofx/ofx_tests                        # plug-ins loaded from four threads
  tests/canvas/canvas_tests                  # per-pixel work on parallelFor
  tests/media/media_tests                    # plane builders and sample conversion on parallelFor, FFmpeg's frame threads, the proxy worker
  tests/analysis/analysis_tests              # filter passes, pyramids, features and the change grid on parallelFor, detached analysis jobs
  tests/ai/ai_mask_tests                     # the mask store from four threads
  tests/render/text/render_text_tests        # shaping from several threads, the font hooks
  tests/render/render_tests                  # the prefetch worker against its callers, the prefetcher and footage analysis against frame pairs
  tests/render/cache/render_cache_tests      # the disk frame cache's worker
  tests/render/render_render_thread_test     # the render thread's worker against its callers
  tests/render/export/render_export_tests    # the encoder thread and PNG writes against the exporter
  tests/render/bridge/render_bridge_tests    # the rasterizer built on its own thread, splats and down-scale on the pool, two bridges at once
  tests/ui/ui_tests                          # blurs on parallelFor
  tests/audio/audio_tests                    # decoding and isolation threads, the player against SDL's audio thread
  tests/audio/audio_mixer_test               # mixers while clips become ready
  tests/expr/expr_tests                      # one expression engine per thread, the shared deadline, wiggle on a second engine
  tests/script/run/script_run_tests          # scripts stopped by the engine's watchdog
  tests/effects/effects_tests                # the registry from a second thread, dispatches and blur kernels on the pool, detection and
                                             # overlays on the Tracer's row pool, two threads encoding one Tracer
  tests/effects/effects_tracer_row_pool_test # the Tracer's own row pool
  tests/effects/effects_alloc_tests          # mask kernels and the canvas fill on the pool, flow kernels and ball draws on the pool
  tests/app/dialogs/app_dialogs_tests        # the update check's own thread against the polling
  tests/app/state/app_state_tests            # auto-marker analyses and the export's encoder thread, the preview, its playback and the
                                             # missing-footage check against their threads, the proxy worker against the UI thread
)
# A program that holds a whole folder's tests is built here from the sources
# of its threaded parts alone where its CMakeLists.txt names them
# (TSAN_SOURCES); the others run here only the tests of their threaded parts.
# ThreadSanitizer holds asynchronous signals back until a thread calls into
# its runtime, so a plug-in spinning in its own code is never jumped out of
# its call there in time: the time-limit cases run in the sanitizer build
# only.
declare -A filters=(
  [ofx_tests]="-OfxEffectAdapter.ARenderPastTheTimeLimitPassesTheLayerThrough"
  [platform_crash_guard_test]="-CallWatch.ACallThatSpinsInItsOwnCodeIsToldAndMadeToLeave"
  [media_tests]="-CameraProfile.*:ImageContainers.*:ProxyIndex.*:SoundFiles.*:StillImages.*:VideoWriter.*:Codecs/*"
  [analysis_tests]="-Stabilizer.*:TrackSampleNear.*:TrackText.*"
  [audio_tests]="-Compressor.*:Eq.*:Filter.*:Limiter.*:Reverb.*:SoundProcessor.*:Svf.*:FastCurves.*:SoundParams.*:MixPlan.*"
  [expr_tests]="-Random.*:Saturate.*:RefKey.*"
  [base_tests]="GpuParallelFor.*:ParallelPool.*"
  [js_tests]="Realm.*"
  [color_tests]="ColorAces2.*"
  [core_file_tests]="ProjectFile.LongFiles*:ProjectFile.ReadingStraight*"
)
bash scripts/setup.sh
targets=()
for p in "${programs[@]}"; do targets+=("$(basename "$p")"); done
# -O1 and line tables only: quick to compile on a small CI machine, and
# enough for ThreadSanitizer's reports. The tests' own code, 40 % of what is
# compiled here, stays at -O0.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXLE_TSAN=ON -DOXLE_WERROR=ON \
  -DOXLE_BUILD_BENCH=OFF -DOXLE_UNITY=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DOXLE_TEST_CODE_FLAGS=-O0 >/dev/null
cmake --build build/tsan -j "$(nproc)" --target "${targets[@]}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} suppressions=$PWD/scripts/tsan.supp"
status=0
for p in "${programs[@]}"; do
  echo "== $(basename "$p")"
  "build/tsan/$p" --gtest_brief=1 --gtest_filter="${filters[$(basename "$p")]:-*}" || status=1
done
exit $status
