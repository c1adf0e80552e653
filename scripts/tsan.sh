#!/usr/bin/env bash
# Builds the tests that exercise threads with ThreadSanitizer and runs them.
# A new area whose code runs on several threads adds its test program here.
set -euo pipefail
cd "$(dirname "$0")/.."
programs=(
  tests/core/model/core_model_tests          # modifier types registered while others evaluate
  tests/core/catalogue/core_catalogue_tests  # effects registered while others read the catalogue
  tests/core/eval/core_eval_tests            # the text hooks, particle points on parallelFor
  tests/js/js_tests                          # one JavaScript engine per thread
  tests/base/base_tests                      # the shared parallelFor
  tests/gpu/gpu_device_test                  # compute dispatch on the pool
  tests/gpu/gpu_context_test
  tests/gpu/gpu_swap_chain_test
  tests/gpu/gpu_render_pass_test             # instanced quads drawn in bands on the pool
  tests/ox3d/ox3d_parallel_test              # the 3D engine's fork-join helper
  tests/ox3d/ox3d_mesh_test                  # mesh ids from several threads
  tests/color/color_tests                    # the transform's tables built once
  tests/platform/platform_dialogs_test       # dialog answers from other threads
  tests/platform/platform_session_log_test   # the log from many threads, the stall watchdog
  tests/platform/platform_web_request_test   # the test server's thread
  tests/platform/platform_crash_guard_test   # guarded calls on several threads
  tests/oxp/oxp_tests                        # modifiers on several threads while a plug-in is turned on
  tests/ofx/ofx_tests                        # plug-ins loaded from four threads
  tests/platform/platform_cache_trim_test
  tests/ox3d/ox3d_glyph_extrude_test         # glyph parts built in parallel
  tests/ox3d/ox3d_bevel_test
  tests/ox3d/ox3d_mesh_cache_test            # two threads missing one key
  tests/ox3d/ox3d_text_mesh_test             # the font registry's lock
  tests/ox3d/ox3d_shape_mesh_test            # outlines on parallelFor
  tests/ox3d/ox3d_outline_mesh_test
  tests/ox3d/ox3d_texture_test               # mips on the pool, loads from several threads
  tests/ox3d/ox3d_environment_test           # prefiltering on the pool
  tests/ox3d/ox3d_text_deform_test           # the vertex worker on the pool
  tests/ox3d/ox3d_frame_gather_test          # mesh blocks appended on the pool
  tests/ox3d/ox3d_subdivide_test             # two threads sharing the subdivision cache
  tests/ox3d/ox3d_raster_tris_test           # triangle set-up chunks on the pool
  tests/ox3d/ox3d_raster_build_test          # clipping and set-up on the pool, the per-thread backend
  tests/ox3d/ox3d_bloom_test                 # bloom, dither and background rows on the pool
  tests/ox3d/ox3d_shadow_map_test            # shadow-map tiles on the pool, cancelled mid-way
  tests/ox3d/ox3d_tile_raster_test           # camera tiles on the pool, one thread against many
  tests/ox3d/ox3d_dof_test                   # depth-of-field rows on the pool
  tests/ox3d/ox3d_render_backend_test        # frame packing on the pool, one thread against many
  tests/ox3d/ox3d_render_scene_test          # whole frames on the pool, three threads at once, a cancelling watcher
  tests/canvas/canvas_canvas_test            # per-pixel work on parallelFor
  tests/canvas/canvas_path_test
  tests/media/media_tests                    # plane builders and sample conversion on parallelFor, FFmpeg's frame threads, the proxy worker
  tests/analysis/analysis_tests              # filter passes, pyramids, features and the change grid on parallelFor, detached analysis jobs
  tests/ai/ai_mask_tests                     # the mask store from four threads
  tests/render/text/render_text_shape_test  # shaping from several threads
  tests/render/text/render_font_hooks_test
  tests/render/render_video_prefetch_test   # the prefetch worker against its callers
  tests/render/cache/render_disk_cache_test # the disk frame cache's worker
  tests/render/render_video_frames_test     # the prefetcher and footage analysis against frame pairs
  tests/render/render_render_thread_test    # the render thread's worker against its callers
  tests/render/export/render_sequence_exporter_test # the encoder thread and PNG writes against the exporter
  tests/render/bridge/render_engine3d_bridge_test # the rasterizer built on its own thread, splats and down-scale on the pool, two bridges at once
  tests/ui/ui_tests                          # blurs on parallelFor
  tests/audio/audio_tests                    # decoding and isolation threads, the player against SDL's audio thread
  tests/audio/audio_mixer_test               # mixers while clips become ready
  tests/expr/expr_tests                      # one expression engine per thread, the shared deadline, wiggle on a second engine
  tests/script/run/script_run_tests          # scripts stopped by the engine's watchdog
  tests/effects/effects_registry_test        # the registry from a second thread
  tests/effects/effects_display_test         # dispatches on the worker pool
  tests/effects/effects_toolkit_test
  tests/effects/effects_blur_test            # blur kernels on the pool
  tests/effects/effects_alloc_test
  tests/effects/effects_tracer_row_pool_test # the Tracer's own row pool
  tests/effects/effects_tracer_detection_test # detection and overlays on the row pool
  tests/effects/effects_tracer_effect_test   # two threads encoding one Tracer
  tests/effects/effects_mask_test            # mask kernels and the canvas fill on the pool
  tests/effects/effects_flow_balls_test      # flow kernels and ball draws on the pool
  tests/app/dialogs/app_update_test         # the update check's own thread against the polling
  tests/app/state/app_render_queue_test     # auto-marker analyses and the export's encoder thread against the UI thread
  tests/app/state/app_preview_test          # the preview against its render thread and disk-cache worker
  tests/app/state/app_footage_test          # the detached missing-footage check against the UI thread
  tests/app/state/app_preview_playback_test # preview playback against its render thread
  tests/app/state/app_proxies_test          # the proxy worker against the UI thread
)
# A program that holds a whole area's tests runs here only those of its
# threaded parts.
declare -A filters=(
  [media_tests]="-CameraProfile.*:ImageContainers.*:ProxyIndex.*:SoundFiles.*:StillImages.*:VideoWriter.*:Codecs/*"
  [analysis_tests]="-Stabilizer.*:TrackSampleNear.*:TrackText.*"
  [audio_tests]="-Compressor.*:Eq.*:Filter.*:Limiter.*:Reverb.*:SoundProcessor.*:Svf.*:FastCurves.*:SoundParams.*:MixPlan.*"
  [expr_tests]="-Random.*:Saturate.*:RefKey.*"
  [base_tests]="GpuParallelFor.*:ParallelPool.*"
  [js_tests]="Realm.*"
  [color_tests]="ColorAces2.*"
)
bash scripts/setup.sh
targets=()
for p in "${programs[@]}"; do targets+=("$(basename "$p")"); done
# -O1 and line tables only: quick to compile on a small CI machine, and
# enough for ThreadSanitizer's reports.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXLE_TSAN=ON -DOXLE_WERROR=ON \
  -DOXLE_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
cmake --build build/tsan -j "$(nproc)" --target "${targets[@]}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1} suppressions=$PWD/scripts/tsan.supp"
status=0
for p in "${programs[@]}"; do
  echo "== $(basename "$p")"
  "build/tsan/$p" --gtest_brief=1 --gtest_filter="${filters[$(basename "$p")]:-*}" || status=1
done
exit $status
